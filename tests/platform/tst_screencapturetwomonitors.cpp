// olto-test: desktop timeout=120
// Two real monitors: an Xorg server with the dummy driver, split into two RandR monitors, which Qt
// lists as two screens (Xvfb cannot do this). The test starts that server itself and runs the
// capture in a child process (this program again) connected to it; without Xorg, its dummy
// driver or the rights to start it, the test is skipped.
#include "platform/ScreenCapture.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/TwoMonitorXorg.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>

#include <unistd.h>

using namespace olto;

namespace {

const char kChildVariable[] = "OLTO_TWO_MONITORS_CHILD";

// The child: one line per capture, "label|x,y,w,h|cursor|image width x height|top-left colour".
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        const QList<CompanionScreenCapture> captures = test::runSync(ScreenCapture::captureAllScreens(false, 768));
        for (const CompanionScreenCapture &capture : captures) {
            const QImage image = QImage::fromData(capture.imageData, "JPEG");
            const QRgb pixel = image.pixel(100, 100);
            const GlobalRect &frame = capture.displayFrame;
            out << capture.label << "|" << frame.x << "," << frame.y << "," << frame.width << "," << frame.height << "|"
                << (capture.isCursorScreen ? "cursor" : "-") << "|" << image.width() << "x" << image.height() << "|"
                << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel) << "\n";
        }
    } catch (const std::exception &error) {
        out << "error|" << error.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

class TestScreenCaptureTwoMonitors : public QObject {
    Q_OBJECT

    test::TwoMonitorXorg m_server;
    QProcess m_pattern;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();

private slots:
    void initTestCase()
    {
        QString message;
        switch (m_server.start(&message)) {
        case test::TwoMonitorXorg::Outcome::Started:
            break;
        case test::TwoMonitorXorg::Outcome::Unavailable:
            QSKIP(qPrintable(message));
        case test::TwoMonitorXorg::Outcome::Failed:
            QFAIL(qPrintable(message));
        }
        m_environment = m_server.environment();

        m_pattern.setProcessEnvironment(m_environment);
        m_pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pattern.start(QStringLiteral(OLTO_PATTERN_WINDOW), {});
        QVERIFY(m_pattern.waitForReadyRead(test::realTimeBound(10000)));
        QCOMPARE(m_pattern.readLine().trimmed(), QByteArray("ready"));
    }

    void cleanupTestCase()
    {
        if (m_pattern.state() != QProcess::NotRunning) {
            m_pattern.closeWriteChannel();
            if (!m_pattern.waitForFinished(test::realTimeBound(3000)))
                m_pattern.kill();
        }
        m_server.stop();
    }

    void thePointersMonitorComesFirst()
    {
        QProcess child;
        QProcessEnvironment environment = m_environment;
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(test::realTimeBound(30000)));
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(child.exitCode(), 0);
        // The pattern is blue and yellow on the left monitor, green and cyan on the right one.
        QCOMPARE(lines, (QStringList{
                            "screen 1 of 2 — cursor is on this screen (primary focus)|1920,0,1920,1080|cursor|768x432|"
                            + lines.value(0).section(QLatin1Char('|'), 4),
                            "screen 2 of 2 — secondary screen|0,0,1920,1080|-|768x432|"
                                + lines.value(1).section(QLatin1Char('|'), 4),
                        }));
        const auto colour = [&lines](int line) {
            const QStringList rgb = lines.at(line).section(QLatin1Char('|'), 4).split(QLatin1Char(','));
            return QColor(rgb.value(0).toInt(), rgb.value(1).toInt(), rgb.value(2).toInt());
        };
        QVERIFY2(colour(0).green() > 200 && colour(0).red() < 50 && colour(0).blue() < 50, qPrintable(lines.at(0)));
        QVERIFY2(colour(1).blue() > 200 && colour(1).red() < 50 && colour(1).green() < 50, qPrintable(lines.at(1)));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestScreenCaptureTwoMonitors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screencapturetwomonitors.moc"
