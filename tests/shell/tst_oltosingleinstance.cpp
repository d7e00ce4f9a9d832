// olto-test: desktop timeout=180
// One Olto per user session, with the real program: a second launch in the same session hands
// over to the running one, which shows its panel, and ends at once with success; after the
// running one is killed, its lock does not stop the next launch from taking over.
#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <vector>

using namespace olto;

namespace {
const QString kHandedOver = QStringLiteral("🎯 Olto: Another launch handed over; showing the panel");

// Whether the panel window is mapped, as the X server has it.
bool panelIsMapped()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Olto$"});
    p.waitForFinished(test::realTimeBound(5000));
    return !p.readAllStandardOutput().trimmed().isEmpty();
}
} // namespace

class TestOltoSingleInstance : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    QTemporaryDir m_runtime;
    std::unique_ptr<QProcess> m_running;
    QString m_output;

    std::unique_ptr<QProcess> launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A session of its own, so no other program of the desktop session counts as the first.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/shell/olto"), QStringList());
        return process;
    }

    // Starts the instance that stays, and waits until it has started up.
    bool startRunning()
    {
        m_output.clear();
        m_running = launch();
        return m_running->waitForStarted(test::realTimeBound(30000)) && waitForOutput(QStringLiteral("🎯 Olto: Starting..."));
    }

    bool waitForOutput(const QString &text, int ms = 15000)
    {
        return QTest::qWaitFor([&] {
            m_output += QString::fromUtf8(m_running->readAllStandardOutput());
            return m_output.contains(text);
        }, test::realTimeBound(ms));
    }

    // A second launch must end by itself, successfully, and leave the running one alone.
    void verifyHandsOver()
    {
        auto second = launch();
        QVERIFY(second->waitForStarted(test::realTimeBound(30000)));
        QVERIFY(second->waitForFinished(test::realTimeBound(30000)));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(!QString::fromUtf8(second->readAllStandardOutput()).contains(QStringLiteral("Olto: Starting")));
        QVERIFY2(waitForOutput(kHandedOver), qPrintable(m_output));
        QVERIFY2(QTest::qWaitFor(panelIsMapped, test::realTimeBound(15000)), qPrintable(m_output));
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    void stopRunning(int signal)
    {
        if (!m_running || m_running->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_running->processId()), signal);
        m_running->waitForFinished(test::realTimeBound(10000));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        QVERIFY(m_runtime.isValid());
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(m_backend.start());
        m_home.setInfo(m_backend.infoIni() + QStringLiteral("\nCFBundleShortVersionString = 0.1.0\n"));
    }

    void cleanupTestCase()
    {
        stopRunning(SIGKILL);
    }

    void secondLaunchHandsOverToTheFirst()
    {
        QVERIFY(startRunning());
        verifyHandsOver();
    }

    void killedInstanceDoesNotBlockTheNext()
    {
        stopRunning(SIGKILL);
        // The killed instance's lock (named after its data folder) is left behind.
        QCOMPARE(QDir(m_runtime.path()).entryList({QStringLiteral("olto-*.lock")}, QDir::Files).size(), 1);
        QVERIFY2(startRunning(), qPrintable(m_output));
        // The new one owns the session now: a further launch hands over to it.
        verifyHandsOver();
        stopRunning(SIGTERM);
    }

    // Copies started at the same instant: the one that takes the lock is still starting (or still
    // clearing the lock and socket a killed instance left) when the others look for it, and every
    // other one must wait for it, hand over and end with success. Every other round starts after a
    // kill, with a dead instance's lock and socket left behind.
    void simultaneousLaunchesLeaveOneRunning()
    {
        stopRunning(SIGTERM);
        constexpr int copies = 4;
        for (int round = 0; round < 4; ++round) {
            std::vector<std::unique_ptr<QProcess>> launched;
            for (int i = 0; i < copies; ++i)
                launched.push_back(launch());
            for (auto &process : launched)
                QVERIFY(process->waitForStarted(test::realTimeBound(30000)));
            // All but one end by themselves.
            QList<QProcess *> running;
            QVERIFY(QTest::qWaitFor([&] {
                running.clear();
                for (auto &process : launched)
                    if (process->state() != QProcess::NotRunning)
                        running << process.get();
                return running.size() == 1;
            }, test::realTimeBound(30000)));
            for (auto &process : launched) {
                if (process.get() == running.constFirst())
                    continue;
                const QString output = QString::fromUtf8(process->readAllStandardOutput());
                QCOMPARE(process->exitStatus(), QProcess::NormalExit);
                QVERIFY2(process->exitCode() == 0, qPrintable(output));
                QVERIFY2(output.contains(QStringLiteral("Already running")), qPrintable(output));
            }
            // The one left keeps running, heard each of the others, and shows its panel.
            QProcess *first = running.constFirst();
            QString output;
            QVERIFY2(QTest::qWaitFor([&] {
                output += QString::fromUtf8(first->readAllStandardOutput());
                return output.count(kHandedOver) == copies - 1;
            }, test::realTimeBound(15000)), qPrintable(output));
            QCOMPARE(first->state(), QProcess::Running);
            ::kill(pid_t(first->processId()), round % 2 ? SIGTERM : SIGKILL);
            QVERIFY(first->waitForFinished(test::realTimeBound(10000)));
        }
    }
};

QTEST_MAIN(TestOltoSingleInstance)
#include "tst_oltosingleinstance.moc"
