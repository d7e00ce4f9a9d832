#include "app/WindowPositionManager.h"
#include "core/ConsoleLine.h"
#include "platform/DesktopIntegration.h"

#include <QCoreApplication>
#include <QTest>

using namespace olto;

namespace {
class FakeDesktop : public DesktopIntegration {
public:
    QStringList calls;
    bool hasSettingsProgram = true;
    bool hasFileManager = true;
    std::optional<bool> busEnabled = false;

    void setAccessibilityBusEnabled(bool enabled) override
    {
        calls << QString("setAccessibilityBusEnabled %1").arg(enabled);
        busEnabled = enabled;
    }
    std::optional<bool> isAccessibilityBusEnabled() override { return busEnabled; }
    bool openAccessibilitySettings() override
    {
        calls << "openAccessibilitySettings";
        return hasSettingsProgram;
    }
    void showItemsInFileManager(const QList<QUrl> &items, QObject *context, std::function<void(bool)> done) override
    {
        QStringList urls;
        for (const auto &u : items)
            urls << u.toString();
        calls << "showItems " + urls.join(',');
        // Answers later, as D-Bus does.
        QMetaObject::invokeMethod(context, [done, ok = hasFileManager] { done(ok); }, Qt::QueuedConnection);
    }
    bool openUrl(const QUrl &url) override
    {
        calls << "openUrl " + url.toString();
        return true;
    }
};

struct InstalledFake {
    FakeDesktop fake;
    InstalledFake() { DesktopIntegration::setShared(&fake); }
    ~InstalledFake() { DesktopIntegration::setShared(nullptr); }
};
} // namespace

class TestWindowPositionManager : public QObject {
    Q_OBJECT
private slots:
    void accessibility_data()
    {
        QTest::addColumn<bool>("hasSettingsProgram");
        QTest::addColumn<QStringList>("console");
        QTest::newRow("known desktop") << true << QStringList{};
        QTest::newRow("unknown desktop")
            << false
            << QStringList{"🔑 Accessibility: switched the accessibility bus on; no settings program known for this desktop"};
    }

    void accessibility()
    {
        QFETCH(bool, hasSettingsProgram);
        QFETCH(QStringList, console);
        InstalledFake desktop;
        desktop.fake.hasSettingsProgram = hasSettingsProgram;
        ConsoleCapture capture;
        WindowPositionManager::openAccessibilitySettings();
        QCOMPARE(desktop.fake.calls, (QStringList{"setAccessibilityBusEnabled 1", "openAccessibilitySettings"}));
        QCOMPARE(capture.lines(), console);
    }

    void screenRecordingHasNothingToOpen()
    {
        InstalledFake desktop;
        ConsoleCapture capture;
        WindowPositionManager::openScreenRecordingSettings();
        QVERIFY(desktop.fake.calls.isEmpty());
        QCOMPARE(capture.lines(), QStringList{"🔑 Screen recording: nothing to grant on X11"});
    }

    void reveal_data()
    {
        QTest::addColumn<bool>("hasFileManager");
        QTest::newRow("file manager shows the program") << true;
        QTest::newRow("no file manager: open the folder") << false;
    }

    void reveal()
    {
        QFETCH(bool, hasFileManager);
        InstalledFake desktop;
        desktop.fake.hasFileManager = hasFileManager;
        WindowPositionManager::revealAppInFinder();
        const QString program = QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString();
        const QString folder = QUrl::fromLocalFile(QCoreApplication::applicationDirPath()).toString();
        QCOMPARE(desktop.fake.calls, QStringList{"showItems " + program});
        QCoreApplication::processEvents();
        QStringList expected{"showItems " + program};
        if (!hasFileManager)
            expected << "openUrl " + folder;
        QCOMPARE(desktop.fake.calls, expected);
    }

    void settingsProgramPerDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("gnome") << "GNOME" << QStringList{"gnome-control-center", "universal-access"};
        QTest::newRow("ubuntu session") << "ubuntu:GNOME" << QStringList{"gnome-control-center", "universal-access"};
        QTest::newRow("kde") << "KDE" << QStringList{"systemsettings", "kcm_access"};
        QTest::newRow("xfce") << "XFCE" << QStringList{"xfce4-accessibility-settings"};
        QTest::newRow("unknown") << "Openbox" << QStringList{};
        QTest::newRow("none") << "" << QStringList{};
    }

    void settingsProgramPerDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, command);
        QCOMPARE(LinuxDesktopIntegration::accessibilitySettingsCommand(desktop), command);
    }

    void soundSettingsProgramPerDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("gnome") << "GNOME" << QStringList{"gnome-control-center", "sound"};
        QTest::newRow("ubuntu session") << "ubuntu:GNOME" << QStringList{"gnome-control-center", "sound"};
        QTest::newRow("kde") << "KDE" << QStringList{"systemsettings", "kcm_pulseaudio"};
        QTest::newRow("mate") << "MATE" << QStringList{"mate-volume-control"};
        QTest::newRow("unknown") << "Openbox" << QStringList{};
        QTest::newRow("none") << "" << QStringList{};
    }
    void soundSettingsProgramPerDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, command);
        QCOMPARE(LinuxDesktopIntegration::soundSettingsCommand(desktop), command);
    }
};

QTEST_GUILESS_MAIN(TestWindowPositionManager)
#include "tst_windowpositionmanager.moc"
