// olto-test: desktop
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "platform/ScreenCaptureSource.h"
#include "support/CoroTest.h"
#include "support/LocalBackendSetup.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <memory>

using namespace olto;
using localbackend::LocalBackend;

namespace {

// A window with one red button that counts the clicks it gets (a press and a release on it).
class ButtonWindow : public QRasterWindow {
public:
    static constexpr QRect button{160, 90, 120, 40};
    int clicks = 0;
    QStringList events;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::white);
        painter.fillRect(button, Qt::red);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressedOnButton = event->button() == Qt::LeftButton && button.contains(event->position().toPoint());
        record(QStringLiteral("press"), event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_pressedOnButton && event->button() == Qt::LeftButton && button.contains(event->position().toPoint()))
            ++clicks;
        m_pressedOnButton = false;
        record(QStringLiteral("release"), event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { record(QStringLiteral("double"), event); }

private:
    bool m_pressedOnButton = false;
    void record(const QString &kind, QMouseEvent *event)
    {
        events << QStringLiteral("%1 %2 at %3,%4")
                      .arg(kind)
                      .arg(int(event->button()))
                      .arg(event->position().x())
                      .arg(event->position().y());
    }
};

// The tool result of the latest message of a recorded "/chat" body.
QJsonObject lastToolResult(const QJsonObject &body)
{
    return body.value("messages").toArray().last().toObject().value("content").toArray().first().toObject();
}

} // namespace

// An agent task from the model's first call to its last, against the local backend and a real X
// server: the model looks at the screen, clicks the button it read off the screenshot and ends.
class TestAgentTaskDesktop : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;
    ButtonWindow m_window;
    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<ClaudeAPI> m_claude;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Scheduler::setShared(&m_clock);
        // The window stands for another application's, which the screenshot shows.
        ScreenCaptureSource::setOwnWindowsProvider([] { return QList<QWindow *>(); });
        m_window.setGeometry(300, 200, 440, 220);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window, test::realTimeBound(5000)));
        m_window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_window, test::realTimeBound(5000)));
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend));
        m_claude = std::make_unique<ClaudeAPI>(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
    }

    void cleanupTestCase()
    {
        m_claude.reset();
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
        ScreenCaptureSource::setOwnWindowsProvider({});
        Scheduler::setShared(nullptr);
    }

    void screenshotThenClickOnWhatItShows()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        using Turn = LocalBackend::ChatTurn;
        Turn look;
        look.toolCalls = {{"toolu_shot", "computer", QJsonObject{{"action", "screenshot"}}}};
        look.stopReason = QStringLiteral("tool_use");
        m_backend->queueChatTurn(look);

        // The model's click is read off the screenshot it was sent: the button's centre in that
        // image's pixels, through the image's scale to the display.
        QImage seen;
        QPoint clickPixel;
        connect(&m_backend->http(), &localbackend::HttpServer::requestReceived, this,
                [&](const localbackend::HttpRequest &request) {
                    if (request.path != QLatin1String("/chat") || m_backend->http().requestsTo("/chat").size() != 2)
                        return;
                    const QJsonObject image = lastToolResult(request.json().object())
                                                  .value("content").toArray().first().toObject();
                    seen = QImage::fromData(
                        QByteArray::fromBase64(image.value("source").toObject().value("data").toString().toLatin1()),
                        "JPEG");
                    const QRect display = m_window.screen()->geometry();
                    const QPoint centre = m_window.mapToGlobal(ButtonWindow::button.center()) - display.topLeft();
                    if (!seen.isNull()) {
                        const double scaleX = double(display.width()) / seen.width();
                        const double scaleY = double(display.height()) / seen.height();
                        clickPixel = QPoint(int(centre.x() / scaleX), int(centre.y() / scaleY));
                    }
                    Turn click;
                    const QJsonObject at{{"action", "left_click"}, {"x", clickPixel.x()}, {"y", clickPixel.y()}};
                    click.toolCalls = {{"toolu_click", "computer", at}};
                    click.stopReason = QStringLiteral("tool_use");
                    Turn done;
                    done.text = QStringLiteral("Clicked the red button.");
                    m_backend->queueChatTurn(seen.isNull() ? done : click);
                    m_backend->queueChatTurn(done);
                });

        test::Started<NormalInteractionResult> started(manager.runNormalInteraction(
            {}, "system", {}, "click the red button", QStringLiteral("token-1"), [](const QString &) {},
            [](const QString &) {}, [] {}, OltoToolMode::agentTask));
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(20000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_clock.advance(0.005);
        }
        QVERIFY(started.isDone());
        QCOMPARE(started.value().text, QStringLiteral("Clicked the red button."));
        // Let the server's events reach the window.
        QTest::qWait(50);

        // The screenshot is of the whole display at its longer edge of 1568 pixels, and it shows
        // the button where the model clicked.
        QVERIFY(!seen.isNull());
        const QSize display = m_window.screen()->geometry().size();
        QCOMPARE(seen.width(), 1568);
        QCOMPARE(seen.height(), qRound(display.height() * 1568.0 / display.width()));
        const QColor atClick = seen.pixelColor(clickPixel);
        QVERIFY2(atClick.red() > 200 && atClick.green() < 60 && atClick.blue() < 60, qPrintable(atClick.name()));
        QCOMPARE(manager.toolExecutor()->lastScreenshotScaleX(), double(display.width()) / seen.width());

        QCOMPARE(m_window.clicks, 1);
        QCOMPARE(m_window.events.size(), 2);

        const QList<localbackend::HttpRequest> requests = m_backend->http().requestsTo("/chat");
        QCOMPARE(requests.size(), 3);
        const QJsonObject second = requests[1].json().object();
        const QJsonObject third = requests[2].json().object();
        const QJsonObject shotResult = lastToolResult(second);
        QCOMPARE(shotResult.value("tool_use_id").toString(), QStringLiteral("toolu_shot"));
        QCOMPARE(shotResult.value("is_error").toBool(), false);
        const QJsonArray shotContent = shotResult.value("content").toArray();
        QCOMPARE(shotContent.size(), 2);
        const QJsonObject imageBlock = shotContent.at(0).toObject();
        QCOMPARE(imageBlock.value("type").toString(), QStringLiteral("image"));
        QCOMPARE(imageBlock.value("source").toObject().value("type").toString(), QStringLiteral("base64"));
        QCOMPARE(imageBlock.value("source").toObject().value("media_type").toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(shotContent.at(1).toObject().value("text").toString(),
                 QStringLiteral("Screenshot captured. Dimensions: %1×%2 px. Read x,y coordinates straight off this "
                                "image (its pixel space) for all click/scroll actions and for request_user_step.")
                     .arg(seen.width())
                     .arg(seen.height()));

        // The third body replays the screenshot's result and adds the click's.
        const QJsonArray thirdMessages = third.value("messages").toArray();
        QVERIFY(thirdMessages.size() >= 4);
        const QJsonObject replayedShot =
            thirdMessages.at(thirdMessages.size() - 3).toObject().value("content").toArray().first().toObject();
        QCOMPARE(replayedShot.value("tool_use_id").toString(), QStringLiteral("toolu_shot"));
        QCOMPARE(replayedShot.value("content").toArray().at(0).toObject(), imageBlock);
        const QJsonObject clickResult = lastToolResult(third);
        QCOMPARE(clickResult.value("tool_use_id").toString(), QStringLiteral("toolu_click"));
        QCOMPARE(clickResult.value("is_error").toBool(), false);
        const QJsonArray clickContent = clickResult.value("content").toArray();
        QCOMPARE(clickContent.size(), 1);
        QCOMPARE(clickContent.at(0).toObject().value("text").toString(),
                 QStringLiteral("Left click at (%1, %2)").arg(clickPixel.x()).arg(clickPixel.y()));
    }
};

QTEST_MAIN(TestAgentTaskDesktop)
#include "tst_agenttaskdesktop.moc"
