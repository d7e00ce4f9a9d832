// olto-test: desktop timeout=300
// The real program against a clipboard owner that never answers (tests/support/hungclipboard):
// its GUI thread answers calls at once when the owner takes the clipboard, with the panel open on
// the skill form and hidden after the settings and the skill form were visited, and while a
// push-to-talk hold makes the program read the clipboard itself. A stall is measured as the
// longest round trip of a call that the GUI thread answers; a text field that asked the owner
// would hold it for Qt's 5 s, one of the program's own reads for its 1 s bound. A paste into the
// program's own field asks the owner once, within that bound. The figures are printed.
#include "support/AccessibleTreeSnapshot.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include <X11/keysym.h>


using namespace olto;
using test::panelWindowHeight;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// Far below the waits a hung owner causes (5 s per text field, 1 s per read of our own) and far
// above what a busy machine adds to a round trip; on a machine so busy that a round trip with no
// owner at all takes long, that longest quiet round trip is allowed on top.
constexpr qint64 maxStallMs = 1000;

// A call that the program's GUI thread answers: the tray item's id, read over D-Bus (Qt hands a
// property of an object to the object's own thread, here the GUI thread).
class GuiPing {
public:
    // The program's tray item, as the tray host has it; false while it has none.
    bool open(qint64 processId)
    {
        QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher);
        for (const QString &id : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
            const qsizetype slash = id.indexOf(QLatin1Char('/'));
            const QString service = slash < 0 ? id : id.left(slash);
            if (QDBusConnection::sessionBus().interface()->servicePid(service).value() != uint(processId))
                continue;
            m_service = service;
            m_path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : id.mid(slash);
        }
        return !m_service.isEmpty();
    }

    // The round trip of one call, in ms; -1 when no answer came within `boundMs`.
    qint64 roundTrip(int boundMs)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_service, m_path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Id");
        QElapsedTimer elapsed;
        elapsed.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, boundMs);
        return reply.type() == QDBusMessage::ReplyMessage ? elapsed.elapsed() : -1;
    }

private:
    QString m_service, m_path;
};

} // namespace

class TestHungClipboardDesktop : public QObject {
    Q_OBJECT

    test::SignedInOltoLaunch m_launch;
    QProcess &m_olto = m_launch.program();
    QString &m_output = m_launch.output();
    test::XTestKeyboard m_keyboard;
    test::XTestPointer m_pointer;
    QProcess m_owner;
    QString m_ownerSaid;
    GuiPing m_ping;
    // The longest round trip before any owner took the clipboard: what the machine alone adds.
    qint64 m_quietStall = 0;

    // A real click on the shown element named `name`, once it stands still.
    bool clickNamed(const QString &name, const QString &role = QStringLiteral("AXButton"))
    {
        const QRect rect = test::settledAccessibleElementRect(m_olto.processId(), name, role);
        if (rect.isEmpty())
            return false;
        m_pointer.click(rect.center());
        return true;
    }

    bool ownerSays(const QString &line)
    {
        const QString wanted = line + QLatin1Char('\n');
        return QTest::qWaitFor([&] {
            m_ownerSaid += QString::fromUtf8(m_owner.readAllStandardOutput());
            return m_ownerSaid.contains(wanted);
        }, test::realTimeBound(20000));
    }

    // A new owner takes the clipboard and keeps silent. The server sent the program its notice of
    // the new owner before the owner learnt that it owns the clipboard, so that notice reaches the
    // GUI thread within the first of the calls that follow.
    bool takeClipboard()
    {
        stopOwner();
        m_ownerSaid.clear();
        m_owner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../support/olto-test-hungclipboard"),
                      QStringList());
        return m_owner.waitForStarted(test::realTimeBound(10000)) && ownerSays(QStringLiteral("owning"));
    }

    void stopOwner()
    {
        if (m_owner.state() == QProcess::NotRunning)
            return;
        m_owner.closeWriteChannel();
        m_owner.waitForFinished(test::realTimeBound(5000));
    }

    // The longest of `count` pings sent one after another; -1 when one was not answered at all.
    qint64 longestOf(int count)
    {
        qint64 longest = 0;
        for (int i = 0; i < count; ++i) {
            // The program's console is read meanwhile: a full pipe would hold it.
            QCoreApplication::processEvents();
            const qint64 trip = m_ping.roundTrip(test::realTimeBound(120000));
            if (trip < 0)
                return -1;
            longest = std::max(longest, trip);
        }
        return longest;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        // Signed in and past onboarding: the panel opens by itself at launch, on the wide home.
        const QString missing = m_launch.prepare();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(m_launch.launch());
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
        QVERIFY2(QTest::qWaitFor([] { return panelWindowHeight() > 0; }, test::realTimeBound(10000)),
                 qPrintable(m_output.right(900)));
        QTRY_VERIFY_WITH_TIMEOUT(m_ping.open(m_olto.processId()), test::realTimeBound(10000));
        QVERIFY(m_ping.roundTrip(test::realTimeBound(10000)) >= 0);
        m_quietStall = longestOf(50);
        QVERIFY(m_quietStall >= 0);
        qInfo("longest GUI round trip with no clipboard owner: %lld ms", m_quietStall);
    }

    void cleanupTestCase()
    {
        stopOwner();
        m_launch.stop();
        m_pointer.close();
        m_keyboard.close();
    }

    // The panel open on the skill form, its text fields on show and the settings' made before.
    void aSilentOwnerCostsTheOpenPanelNoWait()
    {
        QVERIFY2(clickNamed(QStringLiteral("Settings")), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QVERIFY2(clickNamed(QStringLiteral("Skills Reusable instructions that shape Olto and its agents")),
                 qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QVERIFY2(clickNamed(QStringLiteral("Create a skill")), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QVERIFY2(!test::accessibleElementRect(m_olto.processId(), QStringLiteral("Instructions"), QStringLiteral("AXTextField"))
                      .isEmpty(),
                 qPrintable(test::accessibleTreeSummary(m_olto.processId())));

        QVERIFY(takeClipboard());
        const qint64 longest = longestOf(100);
        qInfo("longest GUI stall with a silent clipboard owner, panel open on the skill form: %lld ms", longest);
        QVERIFY2(longest >= 0 && longest < maxStallMs + m_quietStall, qPrintable(QString::number(longest)));
        // Nothing of the program asked the owner: a read of its own would be one it gives up on.
        m_ownerSaid += QString::fromUtf8(m_owner.readAllStandardOutput());
        QVERIFY2(!m_ownerSaid.contains(QStringLiteral("abandoned")), qPrintable(m_ownerSaid));
    }

    // Ctrl+V in the skill form's Name field while the owner keeps silent: the owner is asked once,
    // given up on at the program's own bound, and the GUI thread answers at once all the while.
    // Nothing is pasted, and the console says why. With an owner that answers (this test), its
    // text goes into the field.
    void aPasteIntoOurFieldAsksTheSilentOwnerOnce()
    {
        QVERIFY2(clickNamed(QStringLiteral("Name"), QStringLiteral("AXTextField")),
                 qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QString lastSeen;
        QVERIFY2(test::waitForKeyboardOn(QStringLiteral("Name"), lastSeen, test::realTimeBound(10000)), qPrintable(lastSeen));
        QVERIFY(takeClipboard());
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_v, true);
        m_keyboard.key(XK_v, false);
        m_keyboard.key(XK_Control_L, false);
        const bool isAsked = ownerSays(QStringLiteral("asked"));
        qint64 longest = 0;
        QElapsedTimer bound;
        bound.start();
        while (isAsked && !m_ownerSaid.contains(QStringLiteral("abandoned\n")) && longest >= 0
               && bound.elapsed() < test::realTimeBound(30000)) {
            QCoreApplication::processEvents();
            const qint64 trip = m_ping.roundTrip(test::realTimeBound(120000));
            longest = trip < 0 ? -1 : std::max(longest, trip);
            m_ownerSaid += QString::fromUtf8(m_owner.readAllStandardOutput());
        }
        QVERIFY2(isAsked, qPrintable(m_output.right(1500)));
        QVERIFY2(m_ownerSaid.contains(QStringLiteral("abandoned\n")), qPrintable(m_ownerSaid));
        qInfo("longest GUI stall during a paste into a field of ours from the silent clipboard: %lld ms", longest);
        QVERIFY2(longest >= 0 && longest < maxStallMs + m_quietStall, qPrintable(QString::number(longest)));
        QCOMPARE(m_ownerSaid.count(QStringLiteral("asked\n")), 1);
        QVERIFY2(m_launch.waitForOutput(
                     QStringLiteral("⚠️ Paste: the clipboard's owner did not answer in time — nothing was pasted")),
                 qPrintable(m_output.right(900)));

        stopOwner();
        QGuiApplication::clipboard()->setText(QStringLiteral("Resume Roaster"));
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_v, true);
        m_keyboard.key(XK_v, false);
        m_keyboard.key(XK_Control_L, false);
        auto nameValue = [this] {
            for (const test::AccessibleElementSnapshot &element : test::accessibleElementsOf(m_olto.processId()))
                if (element.name == QLatin1String("Name") && element.role == QLatin1String("AXTextField"))
                    return element.value;
            return QString();
        };
        // This process answers for its clipboard from its event loop, which the wait runs.
        QTRY_COMPARE_WITH_TIMEOUT(nameValue(), QStringLiteral("Resume Roaster"), test::realTimeBound(10000));
    }

    void aSilentOwnerCostsTheHiddenPanelNoWait()
    {
        QVERIFY2(clickNamed(QStringLiteral("Back to Home")), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QVERIFY2(clickNamed(QStringLiteral("Close")), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        QVERIFY2(QTest::qWaitFor([] { return panelWindowHeight() < 0; }, test::realTimeBound(10000)),
                 qPrintable(m_output.right(900)));

        QVERIFY(takeClipboard());
        const qint64 longest = longestOf(100);
        qInfo("longest GUI stall with a silent clipboard owner, panel hidden after its pages: %lld ms", longest);
        QVERIFY2(longest >= 0 && longest < maxStallMs + m_quietStall, qPrintable(QString::number(longest)));
    }

    // A push-to-talk hold on the empty desktop copies at the press, and reads the clipboard before
    // it: that read waits for the silent owner until its bound, and the GUI thread all the while
    // answers at once. The hold itself works: its read is made, and given up on.
    void aHoldReadsTheSilentClipboardWithoutHoldingTheProgram()
    {
        QVERIFY(takeClipboard());
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Alt_L, true);
        const bool isAsked = ownerSays(QStringLiteral("asked"));
        qint64 longest = 0;
        if (isAsked) {
            // From the program's question until it gives up on the answer.
            QElapsedTimer bound;
            bound.start();
            while (!m_ownerSaid.contains(QStringLiteral("abandoned\n")) && longest >= 0
                   && bound.elapsed() < test::realTimeBound(30000)) {
                QCoreApplication::processEvents();
                const qint64 trip = m_ping.roundTrip(test::realTimeBound(120000));
                longest = trip < 0 ? -1 : std::max(longest, trip);
                m_ownerSaid += QString::fromUtf8(m_owner.readAllStandardOutput());
            }
        }
        m_keyboard.key(XK_Alt_L, false);
        m_keyboard.key(XK_Control_L, false);
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        QVERIFY2(isAsked, qPrintable(m_output.right(1500)));
        QVERIFY2(m_ownerSaid.contains(QStringLiteral("abandoned\n")), qPrintable(m_ownerSaid));
        qInfo("longest GUI stall during a push-to-talk hold's read of the silent clipboard: %lld ms", longest);
        QVERIFY2(longest >= 0 && longest < maxStallMs + m_quietStall, qPrintable(QString::number(longest)));
    }
};

QTEST_MAIN(TestHungClipboardDesktop)
#include "tst_hungclipboarddesktop.moc"
