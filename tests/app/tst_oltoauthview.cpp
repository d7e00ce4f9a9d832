#include "app/AppQml.h"
#include "app/AuthManager.h"
#include "app/OltoAuthLocalStorage.h"
#include "app/OltoAuthViewModel.h"
#include "app/OltoDebugLog.h"
#include "app/SymbolImageProvider.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/ViewTestHarness.h"

#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStyleHints>
#include <QAccessible>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace olto;

namespace {

// The sign-in view on a real AuthManager talking to the local backend (or, with
// `isServiceSilent`, to a server that accepts requests and never answers).
struct AuthViewFixture {
    test::TemporaryHome home;
    test::FakeSecretStore secrets;
    localbackend::LocalBackend backend;
    QTcpServer silentServer;
    QList<QTcpSocket *> silentConnections;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> manager;
    std::unique_ptr<OltoAuthViewModel> viewModel;
    test::ViewTestHarness harness{&AppQml::prepareEngine};
    bool isReady = false;

    explicit AuthViewFixture(bool isServiceSilent = false)
    {
        secrets.install();
        if (!backend.start())
            return;
        QString ini = backend.infoIni();
        if (isServiceSilent) {
            if (!silentServer.listen(QHostAddress::LocalHost))
                return;
            QObject::connect(&silentServer, &QTcpServer::newConnection, &silentServer, [this] {
                while (QTcpSocket *socket = silentServer.nextPendingConnection())
                    silentConnections.append(socket);
            });
            ini += QString("OltoAuthURL = http://127.0.0.1:%1\n").arg(silentServer.serverPort());
        }
        home.setInfo(ini);
        backend.auth().addUser("ada@example.com", "secret1");
        client = std::make_unique<HostedAuthClient>(HostedAuthClient::optionsFromBundle(),
                                                    std::make_unique<OltoAuthLocalStorage>());
        manager = std::make_unique<AuthManager>(*client);
        viewModel = std::make_unique<OltoAuthViewModel>(*manager);
        isReady = QTest::qWaitFor([this] { return manager->hasRestoredSession(); }, test::realTimeBound(5000))
            && harness.load(AppQml::viewUrl("OltoAuthView"), {{"viewModel", QVariant::fromValue(viewModel.get())}});
        if (!isReady)
            qWarning() << harness.errors();
    }

    QString text(const QString &objectName) { return harness.find(objectName)->property("text").toString(); }
    bool isShown(const QString &objectName) { return harness.find(objectName)->isVisible(); }
    bool isEnabled(const QString &objectName) { return harness.find(objectName)->isEnabled(); }
    int tokenRequests() { return int(backend.http().requestsTo("/auth/v1/token").size()); }
};

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TestOltoAuthView : public QObject {
    Q_OBJECT
private slots:
    void isFormValid_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("isValid");
        QTest::newRow("valid") << "ada@example.com" << "secret" << true;
        QTest::newRow("blank e-mail") << "" << "secret1" << false;
        QTest::newRow("e-mail of spaces") << "   " << "secret1" << false;
        QTest::newRow("e-mail of line breaks and tabs") << "\n\t\r\n" << "secret1" << false;
        QTest::newRow("e-mail with spaces around") << "  ada@example.com\n" << "secret1" << true;
        QTest::newRow("5 characters") << "ada@example.com" << "12345" << false;
        QTest::newRow("6 characters") << "ada@example.com" << "123456" << true;
        QTest::newRow("6 characters, some spaces") << "ada@example.com" << "  12  " << true;
        QTest::newRow("6 spaces") << "ada@example.com" << "      " << true;
        // One user-perceived character each, however many code units.
        QTest::newRow("5 graphemes, 10 code units") << "ada@example.com" << QString::fromUtf8("😀😀😀😀😀") << false;
        QTest::newRow("6 graphemes with combining marks") << "ada@example.com" << QString::fromUtf8("e\u0301e\u0301e\u0301abc") << true;
        QTest::newRow("5 graphemes with a family emoji") << "ada@example.com" << QString::fromUtf8("👨‍👩‍👧abcd") << false;
    }

    void isFormValid()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, isValid);
        QCOMPARE(OltoAuthViewModel::isFormValid(email, password), isValid);
    }

    void signInModeLayout()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QCOMPARE(f.harness.root()->width(), 720.0);
        QCOMPARE(f.text("titleText"), QString("Olto"));
        QCOMPARE(f.text("subtitleText"), QString("Sign in to continue"));
        QCOMPARE(f.text("primaryButtonText"), QString("Sign In"));
        QCOMPARE(f.text("modeQuestionText"), QString("Don't have an account?"));
        QCOMPARE(f.text("modeActionText"), QString("Sign Up"));
        QCOMPARE(f.harness.find("emailField")->property("placeholderText").toString(), QString("Email"));
        QCOMPARE(f.harness.find("passwordField")->property("placeholderText").toString(), QString("Password"));
        QCOMPARE(f.harness.find("formColumn")->width(), 380.0);
        QVERIFY(!f.isShown("errorText"));
        QVERIFY(!f.isEnabled("primaryButton"));
        QVERIFY(!f.harness.click("primaryButton"));

        QVERIFY(f.harness.typeText("emailField", "ada@example.com"));
        QVERIFY(f.harness.typeText("passwordField", "secret1"));
        QVERIFY(f.isEnabled("primaryButton"));
        QCOMPARE(f.viewModel->buttonShadowOpacity(), 0.3);
        const QString path = f.harness.savePng("oltoauthview-sign-in");
        QVERIFY(!path.isEmpty());
        const QImage shot(path);
        QCOMPARE(shot.width(), 720);
        QVERIFY(distinctColours(shot) > 20);
    }

    // A screen reader gets the texts, the two fields, the buttons and the close button by name.
    void readableByScreenReaders()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        const QStringList elements = f.harness.accessibleElements();
        for (const QString &expected : QStringList{"StaticText Olto", "StaticText Sign in to continue", "EditableText Email",
                                                   "EditableText Password", "Button Sign In",
                                                   "Button Don't have an account? Sign Up", "Button Close"})
            QVERIFY2(elements.contains(expected), qPrintable(expected + " not in " + elements.join(" | ")));
    }

    // Every control is on the Tab chain in reading order (Sign In once the form can be sent, and
    // said to be disabled before), Space presses the button the keyboard is on, and the password
    // field is named by its label, said to be secret, and hands a reader only its mask.
    void keyboardReachesEveryControl()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QQuickWindow *window = f.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));
        QCOMPARE(test::tabChain(window), (QStringList{"closeButton", "emailField", "passwordField", "modeLink"}));
        const test::AccessibleFacts password = test::accessibleFactsOf(window, "passwordField");
        QCOMPARE(password.name, QString("Password"));
        QVERIFY(password.isSecret);
        QVERIFY(!test::accessibleFactsOf(window, "emailField").isSecret);
        const QStringList faults = test::screenReaderFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        // Dimmed until the form can be sent, and said to be so.
        QVERIFY(test::accessibleFactsOf(window, "primaryButton").isDisabled);

        QVERIFY(f.harness.typeText("emailField", "ada@example.com"));
        QVERIFY(f.harness.typeText("passwordField", "secret1"));
        QVERIFY(!test::accessibleFactsOf(window, "primaryButton").isDisabled);
        QAccessibleInterface *secret = QAccessible::queryAccessibleInterface(f.harness.find("passwordField"));
        QVERIFY(secret && secret->textInterface());
        QCOMPARE(secret->textInterface()->characterCount(), 7);
        QVERIFY(!secret->textInterface()->text(0, -1).contains("secret"));
        const QChar mask = f.harness.find("passwordField")->property("passwordCharacter").toString().at(0);
        QCOMPARE(secret->textInterface()->text(0, -1), QString(7, mask));
        QCOMPARE(test::tabChain(window),
                 (QStringList{"primaryButton", "modeLink", "closeButton", "emailField", "passwordField"}));
        while (!f.harness.find("primaryButton")->hasActiveFocus())
            f.harness.pressKey(Qt::Key_Tab);
        QVERIFY(!f.harness.savePng("auth-sign-in-keyboard").isEmpty());
        f.harness.pressKey(Qt::Key_Space);
        QTRY_COMPARE(f.tokenRequests(), 1);
    }

    // Tab puts the keyboard's ring around each field's row, and the field draws its text cursor:
    // the row's edge is sky only while its field has the keyboard, and the cursor's column is inked.
    void tabShowsTheRingAndTheCursorOnEachField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("tabs");
        QTest::newRow("email") << "emailField" << 2;
        QTest::newRow("password") << "passwordField" << 3;
    }
    void tabShowsTheRingAndTheCursorOnEachField()
    {
        QFETCH(QString, field);
        QFETCH(int, tabs);
        AuthViewFixture f;
        QVERIFY(f.isReady);
        // A cursor that does not blink, so one frame shows it.
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        const auto restoreFlash = qScopeGuard([&] { QGuiApplication::styleHints()->setCursorFlashTime(flashTime); });
        QQuickWindow *window = f.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *input = f.harness.find(field);
        QQuickItem *row = input->parentItem()->parentItem();
        const QRectF frame = row->mapRectToScene(row->boundingRect());
        auto pixel = [](const QImage &shot, QPointF at) {
            return shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
        };
        auto isSky = [](const QColor &colour) {
            const QColor sky = Theme::shared().sky();
            return qAbs(colour.red() - sky.red()) < 40 && qAbs(colour.green() - sky.green()) < 40
                && qAbs(colour.blue() - sky.blue()) < 40;
        };
        const QPointF ringLeft(frame.left() - 1.5, frame.center().y());
        QVERIFY(!isSky(pixel(f.harness.grab(), ringLeft)));

        for (int press = 0; press < tabs; ++press)
            f.harness.pressKey(Qt::Key_Tab);
        QVERIFY(input->hasActiveFocus());
        f.harness.settle(50);
        const QImage shot = f.harness.grab();
        QVERIFY(!f.harness.savePng("auth-ring-" + field).isEmpty());
        QVERIFY2(isSky(pixel(shot, ringLeft)), qPrintable(pixel(shot, ringLeft).name()));
        QVERIFY(isSky(pixel(shot, QPointF(frame.center().x(), frame.top() - 1.5))));
        QVERIFY(input->property("cursorVisible").toBool());
        const QRectF cursor = input->mapRectToScene(input->property("cursorRectangle").toRectF());
        int inked = 0;
        for (qreal y = cursor.top() + 2; y < cursor.bottom() - 2; y += 1)
            if (qGray(pixel(shot, QPointF(std::floor(cursor.left()), y)).rgb()) > 200)
                ++inked;
        QVERIFY2(inked >= int(cursor.height() / 2), qPrintable(QString::number(inked)));

        // Leaving the field takes both away.
        f.harness.pressKey(Qt::Key_Tab);
        f.harness.settle(50);
        QVERIFY(!isSky(pixel(f.harness.grab(), ringLeft)));
    }

    void submitSendsTrimmedEmailAndUntrimmedPassword()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        f.viewModel->setEmailInput("  ada@example.com \n");
        QVERIFY(f.harness.typeText("passwordField", "secret1"));
        QVERIFY(f.harness.click("primaryButton"));
        QTRY_VERIFY(f.manager->isSignedIn());
        const auto request = f.backend.http().requestsTo("/auth/v1/token").last();
        QCOMPARE(request.json()["email"].toString(), QString("ada@example.com"));
        QCOMPARE(request.json()["password"].toString(), QString("secret1"));
        // The password is not kept once the sign-in has finished.
        QTRY_COMPARE(f.viewModel->passwordInput(), QString());
        QCOMPARE(f.text("passwordField"), QString());

        // A wrong password shows the manager's words.
        AuthViewFixture g;
        QVERIFY(g.isReady);
        g.viewModel->setEmailInput("ada@example.com");
        g.viewModel->setPasswordInput(" secret1 ");
        QVERIFY(g.harness.click("primaryButton"));
        QTRY_VERIFY(g.isShown("errorText"));
        QCOMPARE(g.backend.http().requestsTo("/auth/v1/token").last().json()["password"].toString(), QString(" secret1 "));
        QCOMPARE(g.text("errorText"), QString("Invalid email or password."));
        // A failed attempt clears it too; the e-mail stays for the next try.
        QCOMPARE(g.viewModel->passwordInput(), QString());
        QCOMPARE(g.text("passwordField"), QString());
        QCOMPARE(g.text("emailField"), QString("ada@example.com"));
        QVERIFY(!g.isEnabled("primaryButton"));
    }

    void resetStartsAFreshForm()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QVERIFY(f.harness.typeText("emailField", "ada@example.com"));
        QVERIFY(f.harness.typeText("passwordField", "secret1"));
        QVERIFY(f.harness.click("modeLink"));
        QSignalSpy modes(f.viewModel.get(), &OltoAuthViewModel::modeChanged);
        f.viewModel->reset();
        QCOMPARE(modes.size(), 1);
        QVERIFY(!f.viewModel->isSignUpMode());
        QCOMPARE(f.text("emailField"), QString());
        QCOMPARE(f.text("passwordField"), QString());
        QCOMPARE(f.text("subtitleText"), QString("Sign in to continue"));
        QVERIFY(!f.isEnabled("primaryButton"));
    }

    void returnInThePasswordFieldSubmits_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("returnKey");
        QTest::addColumn<int>("requests");
        QTest::newRow("Return, valid form") << "secret1" << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad Enter, valid form") << "secret1" << int(Qt::Key_Enter) << 1;
        QTest::newRow("Return, password too short") << "abc" << int(Qt::Key_Return) << 0;
    }

    void returnInThePasswordFieldSubmits()
    {
        QFETCH(QString, password);
        QFETCH(int, returnKey);
        QFETCH(int, requests);
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QVERIFY(f.harness.typeText("emailField", "ada@example.com"));
        f.harness.pressKey(Qt::Key_Return); // the e-mail field never submits
        QCoreApplication::processEvents();
        QCOMPARE(f.tokenRequests(), 0);
        QVERIFY(f.harness.typeText("passwordField", password));
        f.harness.pressKey(Qt::Key(returnKey));
        if (requests > 0)
            QTRY_COMPARE(f.tokenRequests(), requests);
        QTest::qWait(100);
        QCOMPARE(f.tokenRequests(), requests);
    }

    void disabledWithSpinnerWhileLoading()
    {
        ScopedManualScheduler time;
        AuthViewFixture f(/*isServiceSilent=*/true);
        QVERIFY(f.isReady);
        f.viewModel->setEmailInput("ada@example.com");
        f.viewModel->setPasswordInput("secret1");
        QVERIFY(f.harness.click("primaryButton"));
        QVERIFY(f.manager->isLoading());
        QTRY_VERIFY(!f.silentConnections.isEmpty());
        QVERIFY(f.viewModel->isFormValid());
        QVERIFY(!f.isEnabled("primaryButton"));
        QVERIFY(f.isShown("spinner"));
        QVERIFY(!f.isShown("primaryButtonText"));
        QCOMPARE(f.viewModel->buttonShadowOpacity(), 0.0);
        QCOMPARE(f.viewModel->buttonFillOpacity(), 0.35);
        QVERIFY(f.isEnabled("emailField"));
        QVERIFY(!f.harness.click("primaryButton")); // no second submission
        f.harness.savePng("oltoauthview-loading");

        time.clock.advance(60); // the request's time-out
        QTRY_VERIFY(!f.manager->isLoading());
        QCOMPARE(f.text("errorText"), QString("The request timed out."));
        QVERIFY(f.isShown("primaryButtonText"));
        // The finished attempt took the password with it; typing it again enables the button.
        QCOMPARE(f.viewModel->passwordInput(), QString());
        QVERIFY(!f.isEnabled("primaryButton"));
        f.viewModel->setPasswordInput("secret1");
        QVERIFY(f.isEnabled("primaryButton"));
    }

    void modeSwitchClearsErrorAndKeepsFields()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QVERIFY(f.harness.typeText("emailField", "ada@example.com"));
        QVERIFY(f.harness.typeText("passwordField", "secret1"));
        f.manager->setErrorMessage(QString("Invalid email or password."));
        QVERIFY(f.isShown("errorText"));
        QCOMPARE(f.text("errorText"), QString("Invalid email or password."));
        f.harness.savePng("oltoauthview-sign-in-error");

        QVERIFY(f.harness.click("modeLink"));
        QVERIFY(!f.manager->hasErrorMessage());
        QVERIFY(!f.isShown("errorText"));
        QVERIFY(f.viewModel->isSignUpMode());
        QCOMPARE(f.text("subtitleText"), QString("Create your account"));
        QCOMPARE(f.text("primaryButtonText"), QString("Create Account"));
        QCOMPARE(f.text("modeQuestionText"), QString("Already have an account?"));
        QCOMPARE(f.text("modeActionText"), QString("Sign In"));
        QCOMPARE(f.viewModel->passwordContentType(), QString("newPassword"));
        QCOMPARE(f.text("emailField"), QString("ada@example.com"));
        QCOMPARE(f.text("passwordField"), QString("secret1"));
        QCOMPARE(f.tokenRequests(), 0);
        f.harness.settle(300); // the mode switch's short fade
        QVERIFY(!f.harness.savePng("oltoauthview-create-account").isEmpty());

        QVERIFY(f.harness.click("modeLink"));
        QCOMPARE(f.text("subtitleText"), QString("Sign in to continue"));
        QCOMPARE(f.viewModel->passwordContentType(), QString("password"));
    }

    void signUpAwaitingConfirmationSaysSo()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        f.backend.auth().setAutoConfirm(false);
        QVERIFY(f.harness.click("modeLink"));
        f.viewModel->setEmailInput("new@example.com");
        f.viewModel->setPasswordInput("secret1");
        QVERIFY(f.harness.click("primaryButton"));
        QTRY_VERIFY(f.isShown("errorText"));
        QCOMPARE(f.text("errorText"), QString("Check your inbox and confirm your email first."));
        QVERIFY(!f.manager->isSignedIn());
    }

    void closeOnlyDismisses()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        f.viewModel->setEmailInput("ada@example.com");
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(f.harness.click("closeButton"));
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(f.backend.http().requests().size(), 0);
        QCOMPARE(f.viewModel->emailInput(), QString("ada@example.com"));
        QVERIFY(!f.viewModel->isSignUpMode());
    }

    // The hand cursor shows over covered controls (which still get their clicks) and not elsewhere.
    void pointerCursorOverControls()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        QQuickWindow *window = f.harness.window();
        f.viewModel->setEmailInput("ada@example.com"); // an enabled button
        f.viewModel->setPasswordInput("secret1");
        auto centreOf = [&](const QString &name) {
            QQuickItem *item = f.harness.find(name);
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const QPoint outside(100, int(f.harness.root()->height()) - 60);
        for (const QString &name : {QString("closeButton"), QString("modeLink"), QString("primaryButton")}) {
            // A move to where the pointer already is (after an earlier test's click) is dropped.
            QTest::mouseMove(window, outside + QPoint(1, 1));
            QTest::mouseMove(window, centreOf(name));
            QTRY_COMPARE(window->cursor().shape(), Qt::PointingHandCursor);
            QTest::mouseMove(window, outside);
            QTRY_COMPARE(window->cursor().shape(), Qt::ArrowCursor);
        }
        QTest::mouseMove(window, centreOf("emailField"));
        QTRY_VERIFY(window->cursor().shape() != Qt::PointingHandCursor);
    }

    void inkFollowsColourScheme()
    {
        AuthViewFixture f;
        QVERIFY(f.isReady);
        auto colourOf = [&](const QString &name) { return f.harness.find(name)->property("color").value<QColor>(); };
        QCOMPARE(colourOf("titleText").red(), 248);
        Theme::shared().setDark(false);
        QCOMPARE(colourOf("titleText").red(), 8);
        QCOMPARE(colourOf("emailField").red(), 8);
        QCOMPARE(Theme::shared().fieldFill(), QColor::fromRgbF(1, 1, 1, 0.06f));
        QVERIFY(qAbs(Theme::shared().secondaryInk().alphaF() - 0.42) < 0.002);
        Theme::shared().setDark(true);
        QCOMPARE(colourOf("emailField").red(), 248);
        QCOMPARE(colourOf("errorText"), Theme::shared().red());
    }

    void symbolImages()
    {
        test::TemporaryHome home;
        const QImage xmark = SymbolImageProvider::render("xmark", QColor(255, 0, 0), QSize(32, 32));
        QCOMPARE(xmark.size(), QSize(32, 32));
        bool hasRed = false;
        for (int y = 0; y < 32 && !hasRed; ++y)
            for (int x = 0; x < 32 && !hasRed; ++x)
                hasRed = qRed(xmark.pixel(x, y)) > 200 && qGreen(xmark.pixel(x, y)) < 50 && qAlpha(xmark.pixel(x, y)) > 200;
        QVERIFY(hasRed);

        SymbolImageProvider provider;
        QSize size;
        const QImage unknown = provider.requestImage("no.such.symbol?color=ff00ff00", &size, QSize(24, 24));
        provider.requestImage("no.such.symbol?color=ff00ff00", &size, QSize(24, 24));
        QCOMPARE(size, QSize(24, 24));
        QCOMPARE(unknown, SymbolImageProvider::render("questionmark.circle", QColor(0, 255, 0), QSize(24, 24)));
        OltoDebugLog::shared().waitForIdle();
        QFile log(OltoDebugLog::shared().filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("Unknown symbol \"no.such.symbol\""), 1);

        QCOMPARE(Theme::shared().symbol("lock.fill", QColor(255, 0, 0, 128)), QString("image://symbol/lock.fill?color=80ff0000"));
    }
};

QTEST_MAIN(TestOltoAuthView)
#include "tst_oltoauthview.moc"
