// The press of a chord, the routing of the transcript and the request pipeline up to the model,
// on a companion with a faked desktop and the local backend as the model.

#include "CompanionRig.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "core/AppBus.h"
#include "core/UserDefaults.h"
#include "app/HeadMemoryWatch.h"
#include "platform/ClipboardReader.h"
#include "support/FakeAccessibilityReader.h"
#include "support/FloodingHttpServer.h"
#include "support/InputMethodTextItem.h"
#include "support/LoopbackTls.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace olto;
using namespace olto::test;
using Transition = WispPushToTalkShortcut::ShortcutTransition;
using VS = CompanionVoiceState;

namespace {

// Records which walkthrough a request started.
class RoutingCompanion : public ExposedCompanion {
public:
    using ExposedCompanion::ExposedCompanion;
    QStringList walkthroughs;
    void startKeyboardShortcutTour() override { walkthroughs << QStringLiteral("tour"); }
    void startCapabilitiesShowcase() override { walkthroughs << QStringLiteral("showcase"); }
};

// An accessibility bus whose focus lookup answers only when the test lets it, like an application
// that is slow to answer; the lookup runs on a worker thread, so waiting here blocks only that.
class HeldAccessibilityReader : public test::FakeAccessibilityReader {
public:
    // The lookup runs on a worker thread that may still be inside it when the test ends.
    ~HeldAccessibilityReader() override
    {
        answer();
        while (m_inside.load() > 0)
            QThread::yieldCurrentThread();
    }
    FocusedElementLookup focusedElement() override
    {
        ++m_inside;
        m_asked.release();
        m_gate.acquire();
        m_gate.release();
        FocusedElementLookup result = element;
        --m_inside;
        return result;
    }
    bool waitUntilAsked() { return m_asked.tryAcquire(1, 10000); }
    void answer()
    {
        if (m_gate.available() == 0)
            m_gate.release();
    }

private:
    QSemaphore m_asked;
    QSemaphore m_gate;
    std::atomic<int> m_inside = 0;
};

FocusedTextInputInfo textField(const QString &placeholder = QString())
{
    FocusedTextInputInfo info;
    info.isTextInput = true;
    if (!placeholder.isEmpty())
        info.placeholderText = placeholder;
    return info;
}

std::optional<QString> optionalText(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Makes the agent wait for a guided step, as its loop does.
OneShot<> waitForStep(CompanionManager &companion)
{
    OneShot<> continuation;
    UserClickRequest request;
    request.label = QStringLiteral("Save");
    companion.oltoAgentManager()->beginUserStepWait(continuation, request);
    return continuation;
}

QJsonArray userContent(const QJsonObject &body)
{
    return body.value("messages").toArray().last().toObject().value("content").toArray();
}

// A clipboard whose owner answers when the test says so; each read is answered in turn.
class PendingClipboardReader : public ClipboardReader {
public:
    PendingClipboardReader() { ClipboardReader::setShared(this); }
    ~PendingClipboardReader() override
    {
        ClipboardReader::setShared(nullptr);
        while (!m_pending.isEmpty())
            answer(std::nullopt);
    }
    QFuture<std::optional<ClipboardContents>> read(const QStringList &formats, double) override
    {
        asked << formats;
        auto promise = std::make_shared<QPromise<std::optional<ClipboardContents>>>();
        promise->start();
        m_pending << promise;
        return promise->future();
    }
    void answer(const std::optional<ClipboardContents> &contents)
    {
        if (m_pending.isEmpty())
            return;
        const auto promise = m_pending.takeFirst();
        promise->addResult(contents);
        promise->finish();
    }
    QList<QStringList> asked;

private:
    QList<std::shared_ptr<QPromise<std::optional<ClipboardContents>>>> m_pending;
};

} // namespace

class TestCompanionRequests : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        // The shared debug log writes in a home of its own, made before any rig.
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    // ---- the press

    void pressTakesTheSnapshot_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("hasImprovedBanner");
        QTest::addColumn<bool>("isFieldFocused");
        QTest::addColumn<QString>("expectedSelection");
        QTest::addColumn<bool>("expectedCopy");
        QTest::addColumn<bool>("expectedFollowUp");
        QTest::newRow("selection in an editor: kept, no copy")
            << false << "Dear Sir" << true << true << "Dear Sir" << false << false;
        QTest::newRow("banner shown, a field with nothing selected: the improved text, follow-up")
            << false << QString() << true << true << "Better text" << false << true;
        // What the copy brings is judged with the words; the banner waits behind it.
        QTest::newRow("banner shown, nothing readable: Ctrl+C posted")
            << false << QString() << true << false << QString() << true << false;
        QTest::newRow("focused text field: neither") << false << QString() << false << true << QString() << false << false;
        QTest::newRow("neither: Ctrl+C posted") << false << QString() << false << false << QString() << true << false;
        QTest::newRow("dictation chord: nothing read or copied")
            << true << "Dear Sir" << true << false << QString() << false << false;
    }
    void pressTakesTheSnapshot()
    {
        QFETCH(bool, isDictationChord);
        QFETCH(QString, selection);
        QFETCH(bool, hasImprovedBanner);
        QFETCH(bool, isFieldFocused);
        QFETCH(QString, expectedSelection);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.selectedText = optionalText(selection);
        rig.focusedField = isFieldFocused ? textField(QStringLiteral("Search mail")) : FocusedTextInputInfo();
        rig.clipboard = QStringLiteral("before the copy");
        rig.frontmostApplication = FrontmostApplication{QStringLiteral("org.gnome.texteditor"), QStringLiteral("Text Editor"), 7, 42};
        if (hasImprovedBanner)
            companion.setImprovedText(QStringLiteral("Better text"));

        if (isDictationChord)
            companion.handleDictationChordTransition(Transition::pressed);
        else
            companion.handlePushToTalkTransition(Transition::pressed);

        QCOMPARE(companion.snapshotSelectedText(), optionalText(expectedSelection));
        QTEST(companion.snapshotDidSimulateCopy(), "expectedCopy");
        QTEST(rig.copyKeystrokes == 1, "expectedCopy");
        QTEST(companion.snapshotIsFollowUpImprovement(), "expectedFollowUp");
        QCOMPARE(companion.snapshotClipboardBeforeCopy().text.has_value(), companion.snapshotDidSimulateCopy());
        QCOMPARE(companion.snapshotFrontmostApplication()->appId, QStringLiteral("org.gnome.texteditor"));
        QCOMPARE(companion.snapshotFocusedField()->isTextInput, isFieldFocused);
        const QString fieldLine = QStringLiteral("isTextInput=") + (isFieldFocused ? "true placeholder=Search mail" : "false placeholder=nil")
                                  + QStringLiteral(" label=nil");
        if (isDictationChord) {
            QVERIFY(rig.console.contains(QStringLiteral("⌨️ Dictation chord: focused ") + fieldLine));
        } else {
            QVERIFY(rig.console.contains(QStringLiteral("⌨️ Dictation: focused element ") + fieldLine));
            QVERIFY(rig.console.contains(QStringLiteral("⌨️ Dictation: selectedText=")
                                         + (selection.isNull() ? QStringLiteral("nil") : selection)));
        }
        QVERIFY(companion.isChordTimeoutRunning());
        companion.handlePushToTalkTransition(Transition::released);
        QVERIFY(!companion.isChordTimeoutRunning());
        const QStringList events = rig.analyticsEvents();
        QCOMPARE(events.count("push_to_talk_started"), isDictationChord ? 0 : 1);
        QCOMPARE(events.count("push_to_talk_released"), 1);
    }

    // An improvement still on show never stands in for what the user has just selected: a
    // selection read at the press or brought by the copy is what the request is about, and the
    // banner's text is its context only when nothing is selected.
    void theImprovementOnShowIsContextOnlyWithoutASelection_data()
    {
        QTest::addColumn<QString>("readSelection");
        QTest::addColumn<bool>("isFieldFocused");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<bool>("expectedCopy");
        QTest::addColumn<bool>("expectedFollowUp");
        QTest::newRow("selection read at the press") << "Fresh words" << false << QString() << "Fresh words" << false << false;
        QTest::newRow("selection brought by the copy") << QString() << false << "Copied words" << "Copied words" << true << false;
        QTest::newRow("the copy brings nothing") << QString() << false << QString() << "Better text" << true << true;
        QTest::newRow("a field with nothing selected") << QString() << true << QString() << "Better text" << false << true;
    }
    void theImprovementOnShowIsContextOnlyWithoutASelection()
    {
        QFETCH(QString, readSelection);
        QFETCH(bool, isFieldFocused);
        QFETCH(QString, copied);
        QFETCH(QString, expectedText);
        QFETCH(bool, expectedCopy);
        QFETCH(bool, expectedFollowUp);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.selectedText = optionalText(readSelection);
        rig.focusedField = isFieldFocused ? textField() : FocusedTextInputInfo();
        rig.clipboard = QStringLiteral("before the copy");
        rig.clipboardAfterCopy = optionalText(copied);
        rig.frontmostApplication = FrontmostApplication{QStringLiteral("firefox"), QStringLiteral("Firefox"), 1, 2};
        companion.setImprovedText(QStringLiteral("Better text"));
        companion.handlePushToTalkTransition(Transition::pressed);
        QCOMPARE(rig.copyKeystrokes, expectedCopy ? 1 : 0);
        companion.handleUserRequest(QStringLiteral("make it shorter"));
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QByteArray system = QJsonDocument(rig.chatBodies().first().value("system").toArray()).toJson();
        QVERIFY2(system.contains(expectedText.toUtf8()), system.constData());
        for (const char *other : {"Better text", "Fresh words", "Copied words", "before the copy"})
            QCOMPARE(system.contains(other), expectedText == QLatin1String(other));
        QCOMPARE(system.contains("You previously improved this text"), expectedFollowUp);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[route] IMPROVE TEXT (followUp=")
                                                         + (expectedFollowUp ? "true)" : "false)")),
                 1);
    }

    // A chord pressed while a field of ours has the keyboard (the panel's key field) leaves the
    // panel up, so the keyboard stays with the field; the field is known without asking
    // accessibility, and the request carries it. The dictation chord leaves it up whenever a window
    // of ours has the keyboard. Elsewhere the panel goes.
    void aPressInOurOwnFieldKeepsThePanel_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::addColumn<bool>("isOwnField");
        QTest::addColumn<bool>("isOwnWindow");
        QTest::addColumn<bool>("isKept");
        QTest::newRow("dictation chord, our field") << true << true << true << true;
        QTest::newRow("push-to-talk, our field") << false << true << true << true;
        // The panel just opened on Home, or a combo box of it focused: the words are not for the
        // window behind, which would get the keyboard if the panel went.
        QTest::newRow("dictation chord, our panel without a field") << true << false << true << true;
        QTest::newRow("push-to-talk, our panel without a field") << false << false << true << false;
        QTest::newRow("dictation chord, elsewhere") << true << false << false << false;
    }
    void aPressInOurOwnFieldKeepsThePanel()
    {
        QFETCH(bool, isDictationChord);
        QFETCH(bool, isOwnField);
        QFETCH(bool, isOwnWindow);
        QFETCH(bool, isKept);
        CompanionRig rig;
        rig.readsFieldThroughAccessibility = true;
        test::FakeAccessibilityReader accessibility; // answers "no field" if asked
        InputMethodTextItem field;
        if (isOwnField)
            rig.ownTextField = OwnTextField{&field, FocusedTextInputInfo{true, std::nullopt, QStringLiteral("Anthropic API key"), true}};
        rig.isOwnWindowHoldingKeyboard = isOwnWindow;
        ExposedCompanion &companion = rig.make();
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        if (isDictationChord)
            companion.handleDictationChordTransition(Transition::pressed);
        else
            companion.handlePushToTalkTransition(Transition::pressed);
        QCOMPARE(dismissed.size(), isKept ? 0 : 1);
        if (isOwnWindow) {
            // Known at once, without asking accessibility.
            QVERIFY(companion.snapshotFocusedField());
            QCOMPARE(companion.snapshotFocusedField()->isTextInput, isOwnField);
        }
        if (isOwnField) {
            QCOMPARE(companion.snapshotFocusedField()->fieldLabel, std::optional<QString>(QStringLiteral("Anthropic API key")));
            QVERIFY(companion.snapshotFocusedField()->isPasswordField);
        }
        companion.handlePushToTalkTransition(Transition::released);
    }

    // A hold the program was too busy to see (its press and release seen together, the desktop's
    // clock saying it lasted two seconds) is not dropped in silence: its start is given up, the
    // microphone is not blamed, and the user hears why. A hold seen as it happened is not.
    void aHoldMissedWhileBusyIsSaid_data()
    {
        QTest::addColumn<ModifierFlags>("chord");
        QTest::addColumn<double>("seenSeconds");
        QTest::addColumn<QString>("line");
        QTest::newRow("push-to-talk") << (ModifierFlags(ModifierKey::Control) | ModifierKey::Alt) << 0.0
                                      << "⚠️ PTT: held 2.0 s, of which the program was too busy to hear 2.0 s — nothing was sent";
        QTest::newRow("dictation chord") << (ModifierFlags(ModifierKey::Control) | ModifierKey::Shift) << 0.0
                                         << "⚠️ Dictation chord: held 2.0 s, of which the program was too busy to hear 2.0 s — nothing was sent";
        QTest::newRow("seen as held") << (ModifierFlags(ModifierKey::Control) | ModifierKey::Alt) << 2.0 << "";
    }
    void aHoldMissedWhileBusyIsSaid()
    {
        QFETCH(ModifierFlags, chord);
        QFETCH(double, seenSeconds);
        QFETCH(QString, line);
        CompanionRig rig;
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QVERIFY(!rig.monitors.runningMonitors().isEmpty());
        rig.monitors.setModifiers(chord, 1000);
        QCoreApplication::processEvents();
        rig.clock.clock.advance(seenSeconds);
        rig.monitors.setModifiers({}, 3000);
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        if (line.isEmpty()) {
            QVERIFY(rig.spokenBySystemVoice.isEmpty());
            return;
        }
        QCOMPARE(rig.spokenBySystemVoice, QStringList{CompanionManager::missedHoldNotice()});
        QVERIFY(rig.console.contains(line));
        QVERIFY(!companion.dictationManager()->isBusy());
        QCOMPARE(countContaining(rig.console.lines(), QStringLiteral("no audio was captured")), 0);
        QCOMPARE(companion.voiceState(), VS::Idle);
    }

    void aPressWhileAStepWaitsOnlyStopsSpeech()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.startSpeaking();
        QVERIFY(*rig.isSpeechPlaying);
        OneShot<> step = waitForStep(companion);
        companion.currentResponseTask().start([](CancelToken token) -> QCoro::Task<void> {
            co_await Scheduler::shared().sleep(600, token);
        });
        companion.setDetectedElementScreenLocation(QPointF(100, 200));

        companion.handlePushToTalkTransition(Transition::pressed);
        QVERIFY(companion.currentResponseTask().isRunning());
        QCOMPARE(companion.detectedElementScreenLocation(), std::optional<QPointF>(QPointF(100, 200)));
        QVERIFY(!*rig.isSpeechPlaying);

        // Without a waiting step the press ends the request and clears the target.
        companion.oltoAgentManager()->reset();
        companion.handlePushToTalkTransition(Transition::pressed);
        QVERIFY(!companion.currentResponseTask().isRunning());
        QVERIFY(!companion.detectedElementScreenLocation());
    }

    void aStuckDictationIsForceCancelled_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::addColumn<QString>("line");
        QTest::newRow("push-to-talk") << false << "⚠️ PTT pressed while dictation stuck — force-cancelling previous session";
        QTest::newRow("dictation chord")
            << true << "⚠️ Dictation chord pressed while dictation stuck — force-cancelling previous session";
    }
    void aStuckDictationIsForceCancelled()
    {
        QFETCH(bool, isDictationChord);
        QFETCH(QString, line);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        Started<void> dictation(companion.dictationManager()->startDictation(
            WispDictationStartSource::microphoneButton, QString(), [](const QString &) {}, [](const QString &) {}, true));
        QTRY_VERIFY(companion.dictationManager()->isBusy());
        companion.startVoiceStateWatchdog();
        companion.setVoiceState(VS::Processing);
        companion.oltoAgentManager()->setMissionText(QStringLiteral("Booking"));

        if (isDictationChord)
            companion.handleDictationChordTransition(Transition::pressed);
        else
            companion.handlePushToTalkTransition(Transition::pressed);
        QVERIFY(rig.console.contains(line));
        QVERIFY(!companion.isWatchdogRunning());
        QVERIFY(!companion.oltoAgentManager()->hasMissionText());
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[voiceState] processing → idle")), 1);
    }

    void overlaysAppearAtAPressOnlyWhenHiddenAndTheCursorIsOff_data()
    {
        QTest::addColumn<bool>("isCursorEnabled");
        QTest::addColumn<bool>("expectedShown");
        QTest::newRow("persistent cursor off") << false << true;
        QTest::newRow("persistent cursor on") << true << false;
    }
    void overlaysAppearAtAPressOnlyWhenHiddenAndTheCursorIsOff()
    {
        QFETCH(bool, isCursorEnabled);
        QFETCH(bool, expectedShown);
        CompanionRig rig;
        UserDefaults::standard().setValue(QStringLiteral("isPindleCursorEnabled"), isCursorEnabled);
        ExposedCompanion &companion = rig.make();
        companion.handleDictationChordTransition(Transition::pressed);
        QCOMPARE(companion.isOverlayVisible(), expectedShown);
    }

    // ---- routing

    void routingChoosesWhereTheWordsGo_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("hasSelection");
        QTest::addColumn<bool>("isFieldFocused");
        QTest::addColumn<bool>("isForcedDictation");
        QTest::addColumn<bool>("hasAgentTask");
        QTest::addColumn<QString>("expected");
        const QString eight = QStringLiteral("What KEYS do I hold to ask you?");
        const QString eleven = QStringLiteral("what keys do I hold to ask you a quick question now");
        QTest::newRow("8 words, what keys: tour") << eight << false << false << false << false << "tour";
        QTest::newRow("11 words: pipeline") << eleven << false << false << false << false << "pipeline";
        QTest::newRow("runs of spaces count once") << QStringLiteral("  what keys   do  i press  ") << false << false << false << false << "tour";
        QTest::newRow("4 words, what can you do: showcase") << "so what can you do" << false << false << false << false << "showcase";
        QTest::newRow("10 words: pipeline") << "tell me please what can you do for me right now"
                                            << false << false << false << false << "pipeline";
        QTest::newRow("with a selection: pipeline") << eight << true << false << false << false << "pipeline";
        QTest::newRow("with a focused field: pipeline") << eight << false << true << false << false << "pipeline";
        QTest::newRow("dictation chord: pipeline") << eight << false << false << true << false << "pipeline";
        QTest::newRow("a card's task: pipeline") << eight << false << false << false << true << "pipeline";
    }
    void routingChoosesWhereTheWordsGo()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, hasSelection);
        QFETCH(bool, isFieldFocused);
        QFETCH(bool, isForcedDictation);
        QFETCH(bool, hasAgentTask);
        QFETCH(QString, expected);
        CompanionRig rig;
        RoutingCompanion &companion = rig.make<RoutingCompanion>();
        rig.selectedText = hasSelection ? std::optional<QString>(QStringLiteral("some text")) : std::nullopt;
        rig.focusedField = isFieldFocused ? textField() : FocusedTextInputInfo();
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.handleUserRequest(transcript, hasAgentTask ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt,
                                    isForcedDictation);
        const QString outcome = companion.walkthroughs.isEmpty()
                                    ? (companion.currentResponseTask().hasTask() ? QStringLiteral("pipeline") : QStringLiteral("nothing"))
                                    : companion.walkthroughs.join(',');
        QCOMPARE(outcome, expected);
        // The snapshot went with the request, whichever way it went.
        QVERIFY(!companion.snapshotFocusedField());
        QVERIFY(!companion.snapshotSelectedText());
        QCOMPARE(companion.isWatchdogRunning(), expected == QLatin1String("pipeline"));
    }

    void aWaitingStepTakesAnyRequest()
    {
        CompanionRig rig;
        RoutingCompanion &companion = rig.make<RoutingCompanion>();
        OneShot<> step = waitForStep(companion);
        rig.selectedText = QStringLiteral("kept for the next request");
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.handleUserRequest(QStringLiteral("what can you do"));
        QVERIFY(companion.walkthroughs.isEmpty());
        QVERIFY(!companion.currentResponseTask().hasTask());
        QVERIFY(step.isResumed());
        QCOMPARE(companion.voiceState(), VS::Processing);
        QVERIFY(companion.isWatchdogRunning());
        QCOMPARE(companion.snapshotSelectedText(), std::optional<QString>(QStringLiteral("kept for the next request")));
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("[route] walkthrough step resume: \"what can you do\"")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("▶ START")), 0);
    }

    void aCopyAtThePressGivesTheSelectionOnlyWhenItChangedTheClipboard_data()
    {
        QTest::addColumn<QString>("afterCopy");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("unchanged") << "before" << "selectedTextToImprove=nil";
        QTest::newRow("blank") << " \n " << "selectedTextToImprove=nil";
        QTest::newRow("changed") << "copied words" << "selectedTextToImprove=copied words";
    }
    void aCopyAtThePressGivesTheSelectionOnlyWhenItChangedTheClipboard()
    {
        QFETCH(QString, afterCopy);
        QFETCH(QString, expectedLine);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.clipboard = QStringLiteral("before");
        rig.clipboardAfterCopy = afterCopy;
        companion.handlePushToTalkTransition(Transition::pressed);
        QCOMPARE(rig.copyKeystrokes, 1);
        companion.handleUserRequest(QStringLiteral("make this shorter"));
        QTRY_VERIFY(rig.console.lines().filter(QStringLiteral("⌨️ Dictation: isDictationMode=")).size() == 1);
        QVERIFY2(rig.console.lines().filter(QStringLiteral("⌨️ Dictation: isDictationMode=")).first().endsWith(expectedLine),
                 qPrintable(rig.console.lines().join('\n')));
    }

    // The clipboard's owner is asked without holding the press: the press returns at once, and
    // the copy waits until the owner has said what the clipboard held (or was given up on). The
    // text is asked for again, the same way, when the transcript arrives.
    void theClipboardIsReadWithoutHoldingThePress()
    {
        PendingClipboardReader reader;
        CompanionRig rig;
        rig.readsClipboardThroughReader = true;
        ExposedCompanion &companion = rig.make();
        companion.handlePushToTalkTransition(Transition::pressed);
        QCOMPARE(reader.asked, QList<QStringList>{QStringList{QStringLiteral("text/plain")}});
        QCOMPARE(rig.copyKeystrokes, 0);
        reader.answer(ClipboardContents{{QStringLiteral("text/plain"), QByteArrayLiteral("before")}});
        QTRY_COMPARE(rig.copyKeystrokes, 1);
        companion.handleUserRequest(QStringLiteral("make this shorter"));
        QTRY_COMPARE(reader.asked.size(), 2);
        QVERIFY(rig.console.lines().filter(QStringLiteral("⌨️ Dictation: isDictationMode=")).isEmpty());
        reader.answer(ClipboardContents{{QStringLiteral("text/plain"), QByteArrayLiteral("copied words")}});
        QTRY_VERIFY(rig.console.lines().filter(QStringLiteral("⌨️ Dictation: isDictationMode=")).size() == 1);
        QVERIFY(rig.console.lines().filter(QStringLiteral("⌨️ Dictation: isDictationMode=")).first().endsWith(
            QStringLiteral("selectedTextToImprove=copied words")));
    }

    // A read that got no answer says nothing of what the clipboard held. Judged against one before
    // the copy, whatever the clipboard holds at the transcript (a password copied earlier, say)
    // would pass for the selection; so the request runs without one. "?" is an owner that did
    // not answer, "" a clipboard without text.
    void aCopyIsJudgedOnlyAgainstAKnownClipboard_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expectedSelection");
        const QString unknown = QStringLiteral("?"), nil = QStringLiteral("nil"), copied = QStringLiteral("copied words");
        QTest::newRow("unknown, then the old text") << unknown << "old password" << nil;
        QTest::newRow("unknown, then new text") << unknown << copied << nil;
        QTest::newRow("unknown, then unknown") << unknown << unknown << nil;
        QTest::newRow("empty, then still empty") << "" << "" << nil;
        QTest::newRow("empty, then new text") << "" << copied << copied;
        QTest::newRow("empty, then unknown") << "" << unknown << nil;
        QTest::newRow("text, then the same text") << "held words" << "held words" << nil;
        QTest::newRow("text, then new text") << "held words" << copied << copied;
        QTest::newRow("text, then unknown") << "held words" << unknown << nil;
    }
    void aCopyIsJudgedOnlyAgainstAKnownClipboard()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expectedSelection);
        const auto answerOf = [](const QString &held) -> std::optional<ClipboardContents> {
            if (held == QLatin1String("?"))
                return std::nullopt;
            if (held.isEmpty())
                return ClipboardContents();
            return ClipboardContents{{QStringLiteral("text/plain"), held.toUtf8()}};
        };
        PendingClipboardReader reader;
        CompanionRig rig;
        rig.readsClipboardThroughReader = true;
        ExposedCompanion &companion = rig.make();
        companion.handlePushToTalkTransition(Transition::pressed);
        reader.answer(answerOf(before));
        // The copy goes out either way: the press cannot tell whether the user selected something.
        QTRY_COMPARE(rig.copyKeystrokes, 1);
        companion.handleUserRequest(QStringLiteral("make this shorter"));
        if (before != QLatin1String("?")) {
            QTRY_COMPARE(reader.asked.size(), 2);
            reader.answer(answerOf(after));
        }
        const QString routed = QStringLiteral("⌨️ Dictation: isDictationMode=");
        QTRY_COMPARE(rig.console.lines().filter(routed).size(), 1);
        const QString line = rig.console.lines().filter(routed).first();
        QVERIFY2(line.endsWith(QStringLiteral("selectedTextToImprove=") + expectedSelection), qPrintable(line));
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        if (after != QLatin1String("?") && !after.isEmpty() && expectedSelection == QLatin1String("nil"))
            QVERIFY(!QJsonDocument(rig.chatBodies().first()).toJson().contains(after.toUtf8()));
    }

    void aCircledRegionBeatsTheSelection()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.selectedText = QStringLiteral("selected words");
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.setPendingFocusRegionImageData(QByteArray("\xff\xd8\xff\xe0 region", 12));
        companion.handleUserRequest(QStringLiteral("make this shorter"));
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QJsonArray content = userContent(rig.chatBodies().first());
        QCOMPARE(content.at(1).toObject().value("text").toString(),
                 QStringLiteral("A region the user circled on their screen to focus on — answer specifically about THIS "
                                "cropped area, not the whole screen."));
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("image"));
        QCOMPARE(content.size(), 3); // the region, its caption, the words
        QVERIFY(rig.console.contains(QStringLiteral(
            "⌨️ Dictation: isDictationMode=false forced=false focusedIsTextInput=false selectedTextToImprove=nil")));
        QTRY_COMPARE(countContaining(rig.newLogLines(), QStringLiteral("[capture] 0 screen(s) | no cursor capture")), 1);
    }

    // ---- the screenshot race

    void theScreenshotRaceTakesTheFirstTimelyCapture_data()
    {
        QTest::addColumn<QList<double>>("delays"); // per attempt; negative: the capture throws
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<bool>("expectedImage");
        QTest::newRow("fast") << QList<double>{0.1} << 1 << true;
        QTest::newRow("5 s, then fast") << QList<double>{5, 0.1} << 2 << true;
        QTest::newRow("both slow") << QList<double>{5, 5} << 2 << false;
        QTest::newRow("throwing, then fast") << QList<double>{-1, 0.1} << 2 << true;
        QTest::newRow("throwing twice") << QList<double>{-1, -1} << 2 << false;
    }
    void theScreenshotRaceTakesTheFirstTimelyCapture()
    {
        QFETCH(QList<double>, delays);
        QFETCH(int, expectedAttempts);
        QFETCH(bool, expectedImage);
        CompanionRig rig;
        CompanionEnvironment environment;
        int attempts = 0;
        QList<double> startedAt;
        environment.captureAllScreens = [&]() -> QCoro::Task<QList<CompanionScreenCapture>> {
            const double delay = delays.value(attempts++, 0.1);
            startedAt << Scheduler::shared().now();
            co_await Scheduler::shared().sleep(std::abs(delay));
            if (delay < 0)
                throw OltoError(QStringLiteral("CompanionScreenCapture"), -1, QStringLiteral("no display"));
            co_return QList<CompanionScreenCapture>{CompanionRig::cursorDisplayCapture()};
        };
        CompanionManager companion(nullptr, std::move(environment));
        Started<QList<CompanionScreenCapture>> capture(companion.captureScreensForRequest());
        for (int step = 0; step < 400 && !capture.isDone(); ++step) {
            rig.clock.clock.advance(0.05);
            QCoreApplication::processEvents();
        }
        QVERIFY(capture.isDone());
        QCOMPARE(attempts, expectedAttempts);
        QCOMPARE(capture.value().size(), expectedImage ? 1 : 0);
        if (expectedAttempts == 2) {
            // The second attempt starts 0.5 s after the first capture returned, however late.
            QVERIFY(qAbs(startedAt[1] - (std::abs(delays[0]) + 0.5)) < 0.11);
        }
    }

    void bothAttemptsSlowSendNoImage()
    {
        CompanionRig rig;
        CompanionEnvironment environment;
        ExposedCompanion &companion = rig.make();
        rig.captures = {};
        companion.handleUserRequest(QStringLiteral("what is this"));
        for (int step = 0; step < 40 && rig.chatBodies().isEmpty(); ++step) {
            rig.clock.clock.advance(0.1);
            QTest::qWait(5);
        }
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QJsonArray content = userContent(rig.chatBodies().first());
        QCOMPARE(content.size(), 1);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[capture] 0 screen(s) | no cursor capture")), 1);
    }

    void theRequestTellsWhatItSawAndScalesTheAgent()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.frontmostApplication = FrontmostApplication{QStringLiteral("firefox"), QStringLiteral("Firefox"), 1, 2};
        rig.selectedText = QStringLiteral("x");
        companion.handlePushToTalkTransition(Transition::pressed);
        rig.selectedText.reset();
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.handleUserRequest(QStringLiteral("what is this"));
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("[input] selectedText=none focusedField=no app=Firefox")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[capture] 1 screen(s) | cursor 1920×1080 pt → 1568×882 px (scale 1.224,1.224)")), 1);
        QCOMPARE(companion.oltoAgentManager()->toolExecutor()->lastScreenshotScaleX(), 1920.0 / 1568.0);
        QCOMPARE(companion.oltoAgentManager()->toolExecutor()->lastScreenshotScaleY(), 1080.0 / 882.0);
        QVERIFY(companion.lastCursorScreenCapture());
        const QJsonArray content = userContent(rig.chatBodies().first());
        QCOMPARE(content.at(1).toObject().value("text").toString(),
                 QStringLiteral("user's screen (cursor is here) (image dimensions: 1568x882 pixels)"));
    }

    // ---- modes

    void theModeDecidesPromptAndModel_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("isForced");
        QTest::addColumn<bool>("isFieldFocused");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("isFollowUp");
        QTest::addColumn<QString>("routeLine");
        QTest::addColumn<QString>("model");
        QTest::newRow("forced") << "hello there" << true << false << "gimp" << QString() << false
                                << "DICTATION (focused text field, no selection)" << "claude-sonnet-5";
        QTest::newRow("focused field") << "hello there" << false << true << "org.gnome.texteditor" << QString() << false
                                       << "DICTATION (focused text field, no selection)" << "claude-sonnet-5";
        QTest::newRow("excluded app id") << "hello there" << false << true << "org.gnome.Nautilus" << QString() << false
                                         << "NORMAL → agent-loop" << "claude-opus-5";
        QTest::newRow("selection, shorter") << "make it shorter" << false << true << "firefox" << "Some long text" << false
                                            << "IMPROVE TEXT (followUp=false)" << "claude-sonnet-5";
        QTest::newRow("shorter and show me") << "show me how to make it shorter" << false << false << "firefox"
                                             << "Some long text" << false << "NORMAL → agent-loop" << "claude-opus-5";
        QTest::newRow("follow-up") << "more formal" << false << false << "firefox" << QString() << true
                                   << "IMPROVE TEXT (followUp=true)" << "claude-sonnet-5";
    }
    void theModeDecidesPromptAndModel()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, isForced);
        QFETCH(bool, isFieldFocused);
        QFETCH(QString, appId);
        QFETCH(QString, selection);
        QFETCH(bool, isFollowUp);
        QFETCH(QString, routeLine);
        QFETCH(QString, model);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        rig.focusedField = isFieldFocused ? textField() : FocusedTextInputInfo();
        rig.selectedText = optionalText(selection);
        rig.frontmostApplication = FrontmostApplication{appId, appId, 1, 2};
        if (isFollowUp)
            companion.setImprovedText(QStringLiteral("Improved before"));
        if (isForced)
            companion.handleDictationChordTransition(Transition::pressed);
        else
            companion.handlePushToTalkTransition(Transition::pressed);
        companion.handleUserRequest(transcript, std::nullopt, isForced);
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QJsonObject body = rig.chatBodies().first();
        QCOMPARE(body.value("model").toString(), model);
        QCOMPARE(companion.claudeAPI()->model(), model);
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("[route] ") + routeLine), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[route] model=") + model + QStringLiteral(" (screenCoords=")
                                            + (model == QLatin1String("claude-opus-5") ? "true)" : "false)")),
                 1);
        if (isFollowUp)
            QVERIFY(body.value("system").toString().contains(QStringLiteral("Improved before"))
                    || QJsonDocument(body.value("system").toArray()).toJson().contains("Improved before"));
    }

    // Each listed application as it shows up on the desktop: the ids it publishes, in their own
    // case, from whichever source the window has; and look-alikes that must not match.
    void theDictationExclusionKnowsAnApplicationByAnyOfItsNames_data()
    {
        QTest::addColumn<QString>("gtkApplicationId");
        QTest::addColumn<QString>("kdeDesktopFile");
        QTest::addColumn<QString>("wmClassInstance");
        QTest::addColumn<QString>("wmClassName");
        QTest::addColumn<QString>("executablePath");
        QTest::addColumn<bool>("isExcluded");
        const auto row = [](const char *name, const char *gtk, const char *kde, const char *instance, const char *cls,
                            const char *executable, bool isExcluded) {
            QTest::newRow(name) << QString::fromUtf8(gtk) << QString::fromUtf8(kde) << QString::fromUtf8(instance)
                                << QString::fromUtf8(cls) << QString::fromUtf8(executable) << isExcluded;
        };
        row("nautilus", "org.gnome.Nautilus", "", "org.gnome.Nautilus", "org.gnome.Nautilus", "/usr/bin/nautilus", true);
        row("nautilus, app id only", "org.gnome.Nautilus", "", "", "", "", true);
        row("nautilus, older WM_CLASS", "", "", "nautilus", "Nautilus", "", true);
        row("dolphin", "", "org.kde.dolphin", "dolphin", "dolphin", "/usr/bin/dolphin", true);
        row("thunar", "", "", "thunar", "Thunar", "/usr/bin/thunar", true);
        row("nemo", "", "", "nemo", "Nemo", "/usr/bin/nemo", true);
        row("caja", "", "", "caja", "Caja", "/usr/bin/caja", true);
        row("pcmanfm", "", "", "pcmanfm", "Pcmanfm", "/usr/bin/pcmanfm", true);
        row("resolve", "", "", "resolve", "resolve", "/opt/resolve/bin/resolve", true);
        row("kdenlive", "", "org.kde.kdenlive", "kdenlive", "kdenlive", "/usr/bin/kdenlive", true);
        row("shotcut", "", "org.shotcut.Shotcut", "shotcut", "shotcut", "/usr/bin/shotcut", true);
        row("ardour", "", "", "ardour", "Ardour", "/opt/Ardour-8.4.0/bin/ardour8", true);
        row("ardour, executable only", "", "", "", "", "/opt/Ardour-8.4.0/bin/ardour8", true);
        row("lmms", "", "", "lmms", "lmms", "/usr/bin/lmms", true);
        row("gimp 2.10", "", "", "gimp-2.10", "Gimp-2.10", "/usr/bin/gimp-2.10", true);
        row("gimp 2.10, class only", "", "", "", "Gimp-2.10", "", true);
        row("gimp 2.10, executable only", "", "", "", "", "/usr/bin/gimp-2.10", true);
        row("gimp 3", "org.gimp.GIMP", "", "gimp", "Gimp", "/usr/bin/gimp-3.0", true);
        row("gimp 3, app id only", "org.gimp.GIMP", "", "", "", "", true);
        row("krita", "", "org.kde.krita", "krita", "krita", "/usr/bin/krita", true);
        row("inkscape", "org.inkscape.Inkscape", "", "org.inkscape.Inkscape", "Inkscape", "/usr/bin/inkscape", true);
        row("inkscape 0.92", "", "", "inkscape", "Inkscape", "/usr/bin/inkscape", true);
        row("blender", "", "", "blender", "Blender", "/opt/blender-4.1.1-linux-x64/blender", true);
        row("gimpy-notes", "", "", "gimpy-notes", "Gimpy-notes", "/usr/bin/gimpy-notes", false);
        row("org.example.NotGimp", "org.example.NotGimp", "", "notgimp", "NotGimp", "/usr/bin/notgimp", false);
        row("text editor", "org.gnome.TextEditor", "", "gnome-text-editor", "Gnome-text-editor",
            "/usr/bin/gnome-text-editor", false);
        row("firefox", "", "", "Navigator", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", false);
        row("org.example.Gimpish", "org.example.Gimpish", "", "", "", "", false);
    }
    void theDictationExclusionKnowsAnApplicationByAnyOfItsNames()
    {
        QFETCH(QString, gtkApplicationId);
        QFETCH(QString, kdeDesktopFile);
        QFETCH(QString, wmClassInstance);
        QFETCH(QString, wmClassName);
        QFETCH(QString, executablePath);
        QFETCH(bool, isExcluded);
        ActiveWindowInfo window;
        window.windowId = 7;
        window.wmClassInstance = wmClassInstance;
        window.wmClassName = wmClassName;
        window.gtkApplicationId = gtkApplicationId;
        window.kdeDesktopFile = kdeDesktopFile;
        const FrontmostApplication application = FrontmostApplication::fromWindow(window, executablePath, QString());
        QCOMPARE(CompanionManager::isDictationExcludedApplication(application), isExcluded);
    }

    // ---- endings

    void endingsOfTheModelCall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("service error")
            << 500 << QByteArray("{\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"Internal server error\"}}")
            << "API Error (500): {\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"Internal server error\"}}";
        // One text delta and a clean close: the start of an answer is not spoken as the answer.
        const QByteArray stream = localbackend::LocalBackend::chatStream(QStringLiteral("text"));
        QTest::newRow("stream closed before its closing event")
            << 200 << stream.left(stream.indexOf("event: content_block_stop")) << "The reply was cut off.";
        // A huge error body reaches the log, the console and analytics as a short excerpt.
        QTest::newRow("1 MB error body") << 500 << QByteArray(1024 * 1024, 'e')
                                         << "API Error (500): " + QString(300, u'e') + QChar(0x2026);
    }
    void endingsOfTheModelCall()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        // An answer that fails: spoken apology, tracked, agent reset, idle.
        localbackend::LocalBackend::ScriptedReply failure;
        failure.status = status;
        failure.contentType = status == 200 ? "text/event-stream" : "application/json";
        failure.body = body;
        rig.backend.setChatReply(failure);
        companion.oltoAgentManager()->setMissionText(QStringLiteral("Booking"));
        companion.handleUserRequest(QStringLiteral("what is this"));
        QTRY_COMPARE(rig.spokenBySystemVoice, QStringList{QStringLiteral("Sorry, something went wrong.")});
        QCOMPARE(companion.voiceState(), VS::Idle);
        QVERIFY(!companion.isWatchdogRunning());
        QVERIFY(!companion.oltoAgentManager()->hasMissionText());
        QTRY_COMPARE(countContaining(rig.newLogLines(), QStringLiteral("■ END done")), 1);
        QCOMPARE(rig.console.lines().filter(QStringLiteral("⚠️ Companion response error: ")),
                 QStringList{QStringLiteral("⚠️ Companion response error: ") + error});
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("[error] ") + error), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("reply: ")), 0);
        QVERIFY(rig.backend.http().requestsTo("/tts").isEmpty());
        QVERIFY(rig.analyticsEvents().contains(QStringLiteral("response_error")));
        for (const QJsonObject &event : rig.backend.analyticsEvents()) {
            if (event.value("event") == QLatin1String("response_error"))
                QCOMPARE(event.value("properties").toObject().value("error").toString(), error);
        }
    }

    void aCancelledRequestEndsQuietly_data()
    {
        QTest::addColumn<bool>("throwsOtherError");
        QTest::newRow("the model call throws Cancelled") << false;
        QTest::newRow("another error after the cancel") << true;
    }
    void aCancelledRequestEndsQuietly()
    {
        QFETCH(bool, throwsOtherError);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        int turns = 0;
        companion.oltoAgentManager()->setTurnClient(
            [&, throwsOtherError](QString, QList<QJsonObject>, QList<QJsonObject>, std::optional<QString>,
                                  std::function<void(const QString &)>, CancelToken token) -> QCoro::Task<AgentTurnResult> {
                const int turn = ++turns;
                if (turn == 1) {
                    // Held until the user speaks again.
                    try {
                        co_await Scheduler::shared().sleep(600, token);
                    } catch (const Cancelled &) {
                        if (throwsOtherError)
                            throw OltoError(QStringLiteral("NSURLErrorDomain"), -999, QStringLiteral("cancelled"));
                        throw;
                    }
                }
                AgentTurnResult result;
                result.text = QStringLiteral("The second answer.");
                co_return result;
            });
        companion.handleUserRequest(QStringLiteral("first question"));
        QTRY_COMPARE(turns, 1);
        companion.handleUserRequest(QStringLiteral("second question"));
        QTRY_VERIFY2(turns == 2, qPrintable(rig.newLogLines().join('\n') + rig.console.lines().join('\n')));
        // The answer is spoken; its audio ends.
        QTRY_COMPARE((*rig.isSpeechPlaying = false, rig.clock.clock.advance(0.2),
                      countContaining(rig.newLogLines(), QStringLiteral("■ END done"))),
                     1);
        const QStringList lines = rig.newLogLines();
        QCOMPARE(countContaining(lines, QStringLiteral("■ END cancelled (user spoke again)")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[error]")), 0);
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        QVERIFY(!rig.analyticsEvents().contains(QStringLiteral("response_error")));
        QCOMPARE(countContaining(lines, QStringLiteral("reply: The second answer.")), 1);
        QCOMPARE(companion.voiceState(), VS::Idle);
    }

    // The first spoken request meets a head that never ends, over TLS as the proxy is reached,
    // at full speed. The head's memory bound ends it: the user hears the error, and the next
    // hold's request is sent on a new manager and answered.
    void aSpokenRequestAfterAnEndlessHeadIsSentAndAnswered()
    {
        constexpr qint64 megabyte = 1024 * 1024;
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
        const QByteArray events = localbackend::LocalBackend::chatStream(QStringLiteral("text"));
        // Every other request (the speech, a warm-up) gets the answer too.
        FloodingHttpServer server("HTTP/1.1 200 OK\r\n", lines, 1024 * megabyte,
                                  "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                                      + QByteArray::number(events.size()) + "\r\n\r\n" + events,
                                  FloodingHttpServer::Transport::tls, "POST /chat ");
        QVERIFY(server.isListening());
        ScopedTlsTrust trust(server.tlsCertificate());
        CompanionRig rig;
        rig.home.setInfo(rig.backend.infoIni().replace(
            QStringLiteral("OltoProxyBaseURL = ") + rig.backend.baseUrl().toString(),
            QStringLiteral("OltoProxyBaseURL = ") + server.url(QString()).toString()));
        ExposedCompanion &companion = rig.make();
        const auto speak = [&](const QString &words) {
            companion.handlePushToTalkTransition(Transition::pressed);
            companion.handlePushToTalkTransition(Transition::released);
            companion.handlePushToTalkTranscript(words);
        };
        // The memory checks run on the rig's clock: it moves with real time while the head grows.
        const auto runUntil = [&](const std::function<bool()> &isDone, int timeoutMs) {
            QElapsedTimer elapsed;
            elapsed.start();
            while (!isDone()) {
                if (elapsed.elapsed() > timeoutMs)
                    return false;
                FloodingHttpServer::runEventsUntil([] { return false; }, 250);
                rig.clock.clock.advance(HeadMemoryWatch::checkIntervalSeconds);
            }
            return true;
        };

        speak(QStringLiteral("first question"));
        QVERIFY(runUntil([&] { return !rig.spokenBySystemVoice.isEmpty(); }, test::realTimeBound(60000)));
        QCOMPARE(rig.spokenBySystemVoice, QStringList{QStringLiteral("Sorry, something went wrong.")});
        // Alone, or (on a busy machine) while another request of the rig (a warm-up, an event)
        // still waits for its own head: then the bound they share says so.
        QVERIFY2(rig.console.contains(QStringLiteral("⚠️ Companion response error: ") + HeadMemoryWatch::overgrownMessage())
                     || rig.console.contains(QStringLiteral("⚠️ Companion response error: ")
                                             + HeadMemoryWatch::sharedOvergrownMessage()),
                 qPrintable(rig.console.lines().join(u'\n').right(2000)));
        QVERIFY(!server.hasStoppedForMemory());
        qInfo("peak resident growth %.1f MB", double(server.peakResidentGrowth()) / megabyte);
        if (!test::isAddressSanitized)
            QVERIFY(server.peakResidentGrowth() <= 300 * megabyte);
        QTRY_COMPARE(companion.voiceState(), VS::Idle);

        speak(QStringLiteral("second question"));
        QVERIFY(runUntil([&] { return countContaining(rig.newLogLines(), QStringLiteral("reply: ")) > 0; },
                         test::realTimeBound(20000)));
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("reply: Hello")), 1);
        QVERIFY(server.laterRequests() >= 1);
        QCOMPARE(rig.spokenBySystemVoice.size(), 1);
    }

    // The microphone runs before the focused field has answered; the words wait for that answer,
    // and when it says password field they are still kept out of every log.
    void theMicrophoneStartsBeforeTheFieldAnswers_data()
    {
        QTest::addColumn<bool>("isDictationChord");
        QTest::newRow("dictation chord") << true;
        QTest::newRow("push-to-talk") << false;
    }

    void theMicrophoneStartsBeforeTheFieldAnswers()
    {
        QFETCH(bool, isDictationChord);
        HeldAccessibilityReader reader;
        AccessibleElementInfo password;
        password.role = AccessibleRole::TextField;
        password.roleName = QStringLiteral("password text");
        password.isEditable = true;
        reader.focus(password);
        CompanionRig rig;
        rig.readsFieldThroughAccessibility = true;
        ExposedCompanion &companion = rig.make();
        rig.backend.setChatReply(localbackend::LocalBackend::chatStreamReply(QStringLiteral("text")));
        const auto transition = [&](Transition value) {
            if (isDictationChord)
                companion.handleDictationChordTransition(value);
            else
                companion.handlePushToTalkTransition(value);
        };

        transition(Transition::pressed);
        QVERIFY(reader.waitUntilAsked());
        QTRY_COMPARE(rig.capture->startCount, 1);
        transition(Transition::released);
        if (isDictationChord)
            companion.handleDictationChordTranscript(QStringLiteral("hunter2 secret"));
        else
            companion.handlePushToTalkTranscript(QStringLiteral("hunter2 secret"));
        // Still no answer: nothing of the words is written or sent yet.
        QCoreApplication::processEvents();
        QCOMPARE(countContaining(rig.console.lines(), QStringLiteral("received transcript")), 0);
        QVERIFY(rig.chatBodies().isEmpty());
        QVERIFY(!companion.snapshotFocusedField());

        reader.answer();
        QTRY_COMPARE(countContaining(rig.console.lines(), QStringLiteral("received transcript: (password field)")), 1);
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        QCOMPARE(countContaining(rig.console.lines(), QStringLiteral("focused element isTextInput=true")) + countContaining(rig.console.lines(), QStringLiteral("focused isTextInput=true")), 1);
        const QString log = rig.newLogLines().join('\n');
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
        QVERIFY(log.contains(QStringLiteral("▶ START transcript=\"(password field)\"")));
        QVERIFY(!rig.console.lines().join('\n').contains(QStringLiteral("hunter2")));
    }

    // A field that never answers holds the words only until the press's deadline.
    void aFieldThatNeverAnswersHoldsTheWordsOnlyUntilTheDeadline()
    {
        HeldAccessibilityReader reader;
        CompanionRig rig;
        rig.readsFieldThroughAccessibility = true;
        ExposedCompanion &companion = rig.make();
        rig.backend.setChatReply(localbackend::LocalBackend::chatStreamReply(QStringLiteral("text")));
        companion.handleDictationChordTransition(Transition::pressed);
        QVERIFY(reader.waitUntilAsked());
        companion.handleDictationChordTransition(Transition::released);
        companion.handleDictationChordTranscript(QStringLiteral("hello there"));
        rig.clock.clock.advance(CompanionManager::pressLookupDeadlineSeconds - 0.1);
        QCoreApplication::processEvents();
        QCOMPARE(countContaining(rig.console.lines(), QStringLiteral("received transcript")), 0);
        rig.clock.clock.advance(0.1);
        QTRY_VERIFY(rig.console.contains(QStringLiteral("🗣️ Dictation chord received transcript: hello there")));
        QCOMPARE(countContaining(rig.console.lines(), QStringLiteral("⌨️ Dictation chord: focused isTextInput=false")), 1);
        QTRY_COMPARE(rig.chatBodies().size(), 1);
    }

    void aPasswordFieldKeepsTheWordsOutOfTheLogs()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        FocusedTextInputInfo field = textField();
        field.isPasswordField = true;
        rig.focusedField = field;
        rig.backend.setChatReply(localbackend::LocalBackend::chatStreamReply(QStringLiteral("text")));
        companion.handleDictationChordTransition(Transition::pressed);
        companion.handleDictationChordTransition(Transition::released);
        companion.handleDictationChordTranscript(QStringLiteral("hunter2 secret"));
        QVERIFY(rig.console.contains(QStringLiteral("🗣️ Dictation chord received transcript: (password field)")));
        QTRY_COMPARE((*rig.isSpeechPlaying = false, rig.clock.clock.advance(0.2),
                      countContaining(rig.newLogLines(), QStringLiteral("■ END done"))),
                     1);
        QTRY_COMPARE(rig.chatBodies().size(), 1);
        const QString log = rig.newLogLines().join('\n');
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
        QVERIFY(log.contains(QStringLiteral("▶ START transcript=\"(password field)\"")));
        QVERIFY(log.contains(QStringLiteral("reply: (password field)")));
        QVERIFY(!rig.console.lines().join('\n').contains(QStringLiteral("hunter2")));
    }

    // A push-to-talk press in a password field with text selected: whichever way the words go
    // (the text improvement or the agent), no log or console line carries the words, the
    // selection or the reply.
    void aPasswordFieldPressKeepsEveryLineClean_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("route");
        QTest::newRow("text improvement") << "rewrite this hunter2" << "IMPROVE TEXT";
        QTest::newRow("agent") << "what does hunter2 open" << "NORMAL → agent-loop";
    }
    void aPasswordFieldPressKeepsEveryLineClean()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, route);
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        FocusedTextInputInfo field = textField();
        field.isPasswordField = true;
        rig.focusedField = field;
        rig.selectedText = QStringLiteral("topsecret selection");
        localbackend::LocalBackend::ChatTurn reply;
        reply.text = QStringLiteral("hunter2 is the reply");
        rig.backend.setChatReply(localbackend::LocalBackend::chatTurnReply(reply));
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.handlePushToTalkTransition(Transition::released);
        companion.handlePushToTalkTranscript(transcript);
        QTRY_VERIFY(!rig.chatBodies().isEmpty());
        QTRY_COMPARE((*rig.isSpeechPlaying = false, rig.clock.clock.advance(0.2),
                      countContaining(rig.newLogLines(), QStringLiteral("■ END"))),
                     1);
        const QString log = rig.newLogLines().join('\n');
        const QString console = rig.console.lines().join('\n');
        QVERIFY2(log.contains(route), qPrintable(log));
        for (const QString &secret : {QStringLiteral("hunter2"), QStringLiteral("topsecret")}) {
            QVERIFY2(!log.contains(secret), qPrintable(log));
            QVERIFY2(!console.contains(secret), qPrintable(console));
        }
        QVERIFY2(log.contains(QStringLiteral("reply: (password field)")), qPrintable(log));
    }

    // Words said into a password field answer a waiting guided step without being written anywhere.
    void aPasswordFieldKeepsTheWordsOutOfTheStepResume()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        OneShot<> step = waitForStep(companion);
        FocusedTextInputInfo field = textField();
        field.isPasswordField = true;
        rig.focusedField = field;
        companion.handlePushToTalkTransition(Transition::pressed);
        companion.handlePushToTalkTransition(Transition::released);
        companion.handlePushToTalkTranscript(QStringLiteral("hunter2 secret"));
        QTRY_VERIFY(step.isResumed());
        const QString log = rig.newLogLines().join('\n');
        QVERIFY(log.contains(QStringLiteral("[route] walkthrough step resume: \"(password field)\"")));
        QVERIFY(!log.contains(QStringLiteral("hunter2")));
        QVERIFY(rig.console.contains(QStringLiteral("🗣️ Companion received transcript: (password field)")));
        QVERIFY(!rig.console.lines().join('\n').contains(QStringLiteral("hunter2")));
    }
};

QTEST_MAIN(TestCompanionRequests)
#include "tst_companionrequests.moc"
