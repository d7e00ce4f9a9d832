#include "SpeechRig.h"

#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "core/AppBus.h"
#include "knowledge/OltoMemory.h"
#include "support/InputMethodTextItem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {

const FrontmostApplication kNotes{QStringLiteral("org.example.notes"), QStringLiteral("Notes"), 0x2a00007, 4242};

CompanionRequest dictationRequest()
{
    CompanionRequest request;
    request.transcript = QStringLiteral("meet at six pm");
    request.frontmostApplication = kNotes;
    request.isForcedDictation = true;
    request.isDictationMode = true;
    return request;
}

CompanionRequest improveRequest()
{
    CompanionRequest request;
    request.transcript = QStringLiteral("make it shorter");
    request.selectedText = QStringLiteral("This is a rather long sentence that could be shorter.");
    request.frontmostApplication = kNotes;
    return request;
}

CompanionRequest normalRequest(const QString &transcript = QStringLiteral("where is the save button"))
{
    CompanionRequest request;
    request.transcript = transcript;
    request.screens = {CompanionRig::cursorDisplayCapture()};
    request.useScreenCoords = true;
    return request;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// A started companion on the clocked voice, its stores made, and a known clipboard.
struct ReplyRig : SpeechRig {
    ReplyRig()
    {
        companion->start();
        settle();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    bool runUntil(const std::function<bool()> &isDone) { return SpeechRig::runUntil(isDone, 6); }

    // Handles the reply until the request has ended.
    void handle(const QString &reply, const CompanionRequest &request)
    {
        Started<void> handled(companion->handleModelReply(reply, request, CancelToken()));
        QVERIFY(runUntil([&] { return handled.isDone(); }));
    }
};

} // namespace

class TestCompanionReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    // ---- dictation

    // The text typed is the reply without its tags: a mark or a note never lands in the field.
    void dictationReplyIsPastedTrimmed_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("plain") << "  Meet at 6pm \n" << "Meet at 6pm";
        QTest::newRow("pointing") << "Meet at 6pm [POINT:400,300:Save]" << "Meet at 6pm";
        QTest::newRow("marks and a note") << "[BOX:10,20,30,40:field] Meet at 6pm. [REMEMBER: likes 6pm] [ARROW:1,2,3,4]"
                                          << "Meet at 6pm.";
        QTest::newRow("no place") << "Meet at 6pm [POINT:none]" << "Meet at 6pm";
    }
    void dictationReplyIsPastedTrimmed()
    {
        QFETCH(QString, reply);
        QFETCH(QString, pasted);
        ReplyRig rig;
        rig.acknowledgementIndex = 2;
        Started<void> handled(rig.companion->handleModelReply(reply, dictationRequest(), CancelToken()));
        QCOMPARE(rig.activatedApplications, QList<FrontmostApplication>{kNotes});
        QTRY_COMPARE(rig.pasteKeystrokes, 1);
        QCOMPARE(rig.pastedTexts, QStringList{pasted});
        // The window has 0.15 s to take the focus back before its field is read and the keys go.
        QCOMPARE(rig.pasteOptions.constFirst().focusSettleSeconds, 0.15);
        QTRY_COMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QCOMPARE(rig.ttsTexts(), QStringList{"Got it in there."});
        rig.time().advance(2.1);
        QVERIFY(handled.waitDone());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        QVERIFY(rig.console.contains(QStringLiteral("⌨️ Dictation: Claude response = \"") + reply + QLatin1Char('"')));
        QVERIFY(rig.console.contains(QStringLiteral("⌨️ Dictation: pasting to app=Notes")));
        QVERIFY(rig.companion->conversationHistory().isEmpty());
        // Nothing of a dictation is kept as memory.
        QVERIFY(rig.companion->memory()->items().isEmpty());
    }

    void dictationOfWhiteSpaceDoesNothing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("white space") << " \n\t ";
        QTest::newRow("only tags") << " [POINT:400,300:Save] [BOX:1,2,3,4] ";
    }
    void dictationOfWhiteSpaceDoesNothing()
    {
        QFETCH(QString, reply);
        ReplyRig rig;
        rig.companion->setVoiceState(CompanionVoiceState::Processing);
        rig.handle(reply, dictationRequest());
        rig.time().advance(1);
        QCOMPARE(clipboardText(), QStringLiteral("before"));
        QVERIFY(rig.activatedApplications.isEmpty());
        QCOMPARE(rig.pasteKeystrokes, 0);
        QVERIFY(rig.ttsTexts().isEmpty());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    // "Done" follows a paste that was sent. When no window holds the keyboard the keys would go
    // nowhere, and after a paste Olto knows failed, nothing is said: the console tells where the
    // text is (never a secret on the clipboard). A paste turned down because the field changed,
    // or one the field did not take, is said instead of "Done".
    void dictationIsAcknowledgedOnlyAfterAPasteThatWasSent_data()
    {
        QTest::addColumn<PasteOutcome>("outcome");
        QTest::addColumn<bool>("isPassword");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("notice");
        QTest::newRow("sent") << PasteOutcome::sent << false << "" << "";
        QTest::newRow("no keyboard owner") << PasteOutcome::noKeyboardOwner << false
                                           << "⚠️ Dictation: no window has the keyboard — the text is on the clipboard" << "";
        QTest::newRow("secret, no keyboard owner") << PasteOutcome::noKeyboardOwner << true
                                                   << "⚠️ Dictation: no window has the keyboard — nothing was typed" << "";
        QTest::newRow("known to have failed") << PasteOutcome::failed << false
                                              << "⚠️ Dictation: paste failed — the text is on the clipboard" << "";
        QTest::newRow("field changed") << PasteOutcome::fieldChanged << false
                                       << "⚠️ Dictation: the field changed — the text is on the clipboard"
                                       << "The field changed, so nothing was pasted.";
        QTest::newRow("secret, field changed") << PasteOutcome::fieldChanged << true
                                               << "⚠️ Dictation: the field changed — nothing was typed"
                                               << "The field changed, so nothing was pasted.";
        QTest::newRow("secret, field not read") << PasteOutcome::fieldUnconfirmed << true
                                                << "⚠️ Dictation: the field could not be checked — nothing was typed"
                                                << "I couldn't check the field, so nothing was pasted.";
        QTest::newRow("read-only field") << PasteOutcome::notInserted << false
                                         << "⚠️ Dictation: the field did not take it — the text is on the clipboard"
                                         << "That field didn't take the text, so nothing was inserted.";
    }
    void dictationIsAcknowledgedOnlyAfterAPasteThatWasSent()
    {
        QFETCH(PasteOutcome, outcome);
        QFETCH(bool, isPassword);
        QFETCH(QString, line);
        QFETCH(QString, notice);
        ReplyRig rig;
        rig.pasteOutcome = outcome;
        CompanionRequest request = dictationRequest();
        request.focusedField = FocusedTextInputInfo{true, std::nullopt, QStringLiteral("Password"), isPassword};
        request.focusedFieldIdentity = FocusedFieldIdentity{QStringLiteral(":1.42"), QStringLiteral("/org/a11y/atk/accessible/7"), isPassword};
        rig.handle(QStringLiteral("Meet at 6pm"), request);
        QCOMPARE(rig.pastedTexts, QStringList{QStringLiteral("Meet at 6pm")});
        QCOMPARE(rig.pasteOptions.constFirst().isSecret, isPassword);
        // The paste is for the field and window of the press, and for nothing else.
        QVERIFY(rig.pasteOptions.constFirst().target);
        QCOMPARE(rig.pasteOptions.constFirst().target->windowId, kNotes.windowId);
        QCOMPARE(rig.pasteOptions.constFirst().target->field, request.focusedFieldIdentity);
        const QStringList said = rig.ttsTexts();
        if (outcome == PasteOutcome::sent) {
            QCOMPARE(said.size(), 1);
            QVERIFY(CompanionManager::dictationAcknowledgements().contains(said.constFirst()));
        } else {
            QCOMPARE(said, notice.isEmpty() ? QStringList() : QStringList{notice});
        }
        QStringList warnings = rig.console.lines().filter(QStringLiteral("⚠️ Dictation"));
        QCOMPARE(warnings, line.isEmpty() ? QStringList() : QStringList{line});
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    // Without the voice service, the reason nothing was pasted is said in the system's voice.
    void dictationNoticeFallsBackToTheSystemVoice()
    {
        ReplyRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{500, "text/plain", "down"});
        rig.pasteOutcome = PasteOutcome::fieldChanged;
        rig.handle(QStringLiteral("Meet at 6pm"), dictationRequest());
        QCOMPARE(rig.spokenBySystemVoice, QStringList{QStringLiteral("The field changed, so nothing was pasted.")});
    }

    // Words dictated into a field of our own go into it: nothing is pasted, no window is brought
    // forward. A field gone meanwhile gets nothing, and neither does any other window.
    void dictationIntoOurOwnFieldGoesIntoIt()
    {
        ReplyRig rig;
        InputMethodTextItem field;
        field.text = QStringLiteral("sk-");
        CompanionRequest request = dictationRequest();
        request.ownTextField = OwnTextField{&field, FocusedTextInputInfo{true, std::nullopt, QStringLiteral("Anthropic API key"), true}};
        rig.handle(QStringLiteral("ant-123"), request);
        QCOMPARE(field.text, QStringLiteral("sk-ant-123"));
        QCOMPARE(rig.pasteKeystrokes, 0);
        QVERIFY(rig.activatedApplications.isEmpty());
        QCOMPARE(rig.ttsTexts().size(), 1);
        QCOMPARE(clipboardText(), QStringLiteral("before"));

        // Plain words follow the field's last word with a space.
        InputMethodTextItem notes;
        notes.text = QStringLiteral("Hung owner test");
        CompanionRequest spaced = dictationRequest();
        spaced.ownTextField = OwnTextField{&notes, FocusedTextInputInfo{true, std::nullopt, QStringLiteral("Name"), false}};
        rig.handle(QStringLiteral("show me around"), spaced);
        QCOMPARE(notes.text, QStringLiteral("Hung owner test show me around"));
        QCOMPARE(rig.ttsTexts().size(), 2);

        // A field that is full takes nothing: that is said, and the words wait on the clipboard.
        notes.maxLength = int(notes.text.size());
        rig.handle(QStringLiteral("and more"), spaced);
        QCOMPARE(notes.text, QStringLiteral("Hung owner test show me around"));
        QCOMPARE(rig.ttsTexts().size(), 3);
        QCOMPARE(rig.ttsTexts().last(), CompanionManager::dictationNotInsertedNotice());
        QCOMPARE(clipboardText(), QStringLiteral("and more"));

        CompanionRequest gone = dictationRequest();
        gone.ownTextField = OwnTextField{nullptr, FocusedTextInputInfo{true, std::nullopt, QStringLiteral("Notes"), false}};
        rig.handle(QStringLiteral("Meet at 6pm"), gone);
        QCOMPARE(rig.pasteKeystrokes, 0);
        QCOMPARE(rig.ttsTexts().size(), 3);
        QCOMPARE(clipboardText(), QStringLiteral("Meet at 6pm"));
        QVERIFY(rig.console.contains(QStringLiteral("⚠️ Dictation: the field is gone — the text is on the clipboard")));
    }

    // Our panel had the keyboard but no field of it did (just opened on Home, a combo box
    // focused): the words go nowhere, no window is brought forward, nothing is said.
    void dictationWhileOurPanelHasTheKeyboardGoesNowhere()
    {
        ReplyRig rig;
        CompanionRequest request = dictationRequest();
        request.isOwnWindowHoldingKeyboard = true;
        request.focusedField = FocusedTextInputInfo{};
        rig.handle(QStringLiteral("Meet at 6pm"), request);
        QCOMPARE(rig.pasteKeystrokes, 0);
        QVERIFY(rig.activatedApplications.isEmpty());
        QVERIFY(rig.ttsTexts().isEmpty());
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        QCOMPARE(clipboardText(), QStringLiteral("Meet at 6pm"));
        QCOMPARE(rig.console.lines().filter(QStringLiteral("⚠️ Dictation")),
                 QStringList{QStringLiteral("⚠️ Dictation: no text field has the keyboard — the text is on the clipboard")});
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    void dictationAcknowledgementIsSilentWithoutVoiceService()
    {
        ReplyRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{500, "text/plain", "down"});
        rig.handle(QStringLiteral("Meet at 6pm"), dictationRequest());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        rig.time().advance(0.15);
        QCOMPARE(rig.pasteKeystrokes, 1);
        QCOMPARE(rig.ttsTexts().size(), 1);
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    // ---- improve text

    void improvedTextIsCopiedShownAndSummarised_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("improved");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("marked") << "[IMPROVED]\nA shorter sentence.\n[/IMPROVED]\n[SPOKEN]Trimmed it down.[/SPOKEN]"
                                << "A shorter sentence." << "Trimmed it down.";
        QTest::newRow("unmarked") << "  A shorter sentence.  " << "A shorter sentence."
                                  << "Here's your improved version — I've copied it to your clipboard.";
        QTest::newRow("empty improved text") << "[IMPROVED] [/IMPROVED][SPOKEN]Nothing to change.[/SPOKEN]" << ""
                                             << "Nothing to change.";
    }
    void improvedTextIsCopiedShownAndSummarised()
    {
        QFETCH(QString, reply);
        QFETCH(QString, improved);
        QFETCH(QString, spoken);
        ReplyRig rig;
        rig.companion->setImprovedText(QStringLiteral("an earlier improvement"));
        QSignalSpy showPanel(&AppBus::shared(), &AppBus::pindleShowPanel);
        rig.handle(reply, improveRequest());
        if (improved.isEmpty()) {
            QCOMPARE(clipboardText(), QStringLiteral("before"));
            QVERIFY(!rig.companion->currentImprovedText());
            QVERIFY(!rig.companion->lastImprovedText());
            QCOMPARE(showPanel.size(), 0);
            QVERIFY(rig.activatedApplications.isEmpty());
        } else {
            QCOMPARE(clipboardText(), improved);
            QCOMPARE(rig.companion->currentImprovedText(), std::optional<QString>(improved));
            QCOMPARE(rig.companion->lastImprovedText(), std::optional<QString>(improved));
            QCOMPARE(showPanel.size(), 1);
            QCOMPARE(rig.activatedApplications, QList<FrontmostApplication>{kNotes});
        }
        QCOMPARE(rig.companion->conversationHistory(),
                 (QList<ConversationTurn>{{QStringLiteral("make it shorter"), spoken, std::nullopt}}));
        QCOMPARE(rig.ttsTexts(), QStringList{ElevenLabsTTSClient::cleanTextForSpeech(spoken)});
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    // ---- normal replies

    void normalReplyPointsDrawsSpeaksAndRemembers()
    {
        ReplyRig rig;
        rig.handle(QStringLiteral("here's the save button [POINT:400,300:Save] and the sidebar "
                                  "[BOX:10,10,200,600:sidebar] [REMEMBER: user edits video]"),
                   normalRequest());
        QCOMPARE(rig.ttsTexts(), QStringList{"here's the save button and the sidebar"});
        QCOMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("Save"));
        QVERIFY(rig.companion->isOverlayVisible());
        QCOMPARE(rig.companion->screenAnnotations().size(), 1);
        QCOMPARE(rig.companion->conversationHistory().size(), 1);
        QCOMPARE(rig.companion->conversationHistory().first().assistantResponse,
                 QStringLiteral("here's the save button and the sidebar"));
        QCOMPARE(rig.companion->memory()->items().size(), 1);
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        QVERIFY(rig.console.contains(QStringLiteral("🎯 Element pointing: 1 step(s) — Save")));
        QVERIFY(rig.console.contains(QStringLiteral("🟦 Screen annotations: 1")));
        QVERIFY(rig.console.contains(QStringLiteral("🧠 Conversation history: 1 exchanges")));
    }

    // The final reply is not said twice after the agent's first words, and annotations always show.
    void normalReplySpeechCases_data()
    {
        QTest::addColumn<QString>("preamble");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("isVoiceServiceDown");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QStringList>("heardInSystemVoice");
        QTest::newRow("equal to the preamble") << "Here's the sidebar." << "Here's the sidebar. [BOX:10,10,200,600:sidebar]"
                                               << false << QStringList{"Here's the sidebar."} << QStringList{};
        QTest::newRow("after a preamble") << "Let me look." << "Here's the sidebar. [BOX:10,10,200,600:sidebar]" << false
                                          << QStringList{"Let me look.", "Here's the sidebar."} << QStringList{};
        QTest::newRow("only drawing tags") << "" << "[BOX:10,10,200,600:sidebar]" << false << QStringList{}
                                           << QStringList{};
        QTest::newRow("fallback voice") << "" << "Here's the sidebar. [BOX:10,10,200,600:sidebar]" << true
                                        << QStringList{"Here's the sidebar."} << QStringList{"Here's the sidebar."};
    }
    void normalReplySpeechCases()
    {
        QFETCH(QString, preamble);
        QFETCH(QString, reply);
        QFETCH(bool, isVoiceServiceDown);
        QFETCH(QStringList, heard);
        QFETCH(QStringList, heardInSystemVoice);
        ReplyRig rig;
        if (isVoiceServiceDown)
            rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{500, "text/plain", "down"});
        if (!preamble.isEmpty()) {
            rig.companion->speakAgentPreamble(preamble);
            QTRY_COMPARE(rig.ttsTexts().size(), 1);
        }
        rig.handle(reply, normalRequest());
        QCOMPARE(rig.ttsTexts(), heard);
        QCOMPARE(rig.spokenBySystemVoice, heardInSystemVoice);
        QCOMPARE(rig.companion->screenAnnotations().size(), 1);
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
    }

    void replyToSavedTaskExtendsTheTaskNotTheHistory()
    {
        ReplyRig rig;
        AgentTaskStore *store = rig.companion->agentTaskStore();
        const SavedAgentTask task = store->save(QStringLiteral("Rename the photos"), QStringLiteral("Renamed 3."), {});
        CompanionRequest request = normalRequest(QStringLiteral("and the rest too"));
        request.agentTaskID = task.id;
        rig.handle(QStringLiteral("Renamed the other 5."), request);
        QVERIFY(rig.companion->conversationHistory().isEmpty());
        const SavedAgentTask after = *store->task(task.id);
        QCOMPARE(after.history.size(), 1);
        QCOMPARE(after.history.first().userTranscript, QStringLiteral("and the rest too"));
        QCOMPARE(after.summary, QStringLiteral("Renamed the other 5."));
        QCOMPARE(rig.companion->currentAgentTaskID(), std::optional<QUuid>(task.id));
    }

    // Saved; the same mission again within 300 s of its last change goes on the same task, and
    // so does a request the agent says continues it; a mission of its own is a new task, however
    // soon it follows, and the same mission after 300 s is one too.
    void agentTaskOutcomes()
    {
        ReplyRig rig;
        AgentTaskStore *store = rig.companion->agentTaskStore();
        OltoAgentManager *agent = rig.companion->oltoAgentManager();

        agent->setMissionText(QStringLiteral("Tidy the desktop"));
        rig.companion->recordAgentTaskOutcome(QStringLiteral("  "), normalRequest(QStringLiteral("tidy up")));
        QCOMPARE(store->tasks().size(), 1);
        const QUuid first = store->tasks().first().id;
        QCOMPARE(store->tasks().first().title, QStringLiteral("Tidy the desktop"));
        QCOMPARE(store->tasks().first().summary, QStringLiteral("Task completed."));
        QCOMPARE(rig.companion->currentAgentTaskID(), std::optional<QUuid>(first));

        rig.time().advance(299);
        agent->setMissionText(QStringLiteral("tidy the  Desktop"));
        rig.companion->recordAgentTaskOutcome(QStringLiteral("Moved the files."), normalRequest(QStringLiteral("more")));
        QCOMPARE(store->tasks().size(), 1);
        QCOMPARE(store->task(first)->summary, QStringLiteral("Moved the files."));
        QCOMPARE(store->task(first)->history.last().userTranscript, QStringLiteral("more"));

        rig.time().advance(10);
        agent->setMissionText(QStringLiteral("Book the flights"));
        rig.companion->recordAgentTaskOutcome(QStringLiteral("Booked."), normalRequest(QStringLiteral("flights")));
        QCOMPARE(store->tasks().size(), 2);
        const QUuid flights = store->tasks().last().id;
        QCOMPARE(store->task(flights)->title, QStringLiteral("Book the flights"));
        QCOMPARE(store->task(flights)->summary, QStringLiteral("Booked."));
        QCOMPARE(store->task(first)->summary, QStringLiteral("Moved the files."));
        QCOMPARE(rig.companion->currentAgentTaskID(), std::optional<QUuid>(flights));

        rig.time().advance(301);
        agent->setMissionText(QStringLiteral("Book the flights"));
        rig.companion->recordAgentTaskOutcome(QStringLiteral("Emptied the bin."), normalRequest(QStringLiteral("bin")));
        QCOMPARE(store->tasks().size(), 3);
        const QUuid second = store->tasks().last().id;
        QCOMPARE(rig.companion->currentAgentTaskID(), std::optional<QUuid>(second));

        // Nothing to record.
        rig.time().advance(1000);
        agent->setMissionText(std::nullopt);
        rig.companion->recordAgentTaskOutcome(QStringLiteral("Hello."), normalRequest(QStringLiteral("hi")));
        QCOMPARE(store->tasks().size(), 3);
        QCOMPARE(store->task(second)->summary, QStringLiteral("Emptied the bin."));

        // The agent says the request continues the task, long after, without a mission.
        rig.time().advance(1000);
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("Done. [MISSION-CONTINUE]");
        rig.backend.queueChatTurn(turn);
        rig.companion->handleUserRequest(QStringLiteral("and once more please"));
        QVERIFY(rig.runUntil([&] { return store->task(second)->summary == QStringLiteral("Done."); }));
        QVERIFY(agent->taskContinuesPrevious());
        QCOMPARE(store->tasks().size(), 3);
        QVERIFY(rig.runUntil([&] { return rig.companion->voiceState() == CompanionVoiceState::Idle; }));

        // A new mission with the marker is still a new mission.
        agent->setMissionText(QStringLiteral("Water the plants"));
        rig.companion->recordAgentTaskOutcome(QStringLiteral("Watered."), normalRequest(QStringLiteral("plants")));
        QCOMPARE(store->tasks().size(), 4);
        QCOMPARE(store->tasks().last().title, QStringLiteral("Water the plants"));
        QCOMPARE(store->task(second)->summary, QStringLiteral("Done."));
    }

    // ---- the agent's progress

    void agentThinkingShowsProcessingUnlessSpeaking()
    {
        ReplyRig rig;
        rig.companion->setVoiceState(CompanionVoiceState::Responding);
        rig.companion->handleAgentThinking();
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Processing);
        QVERIFY(rig.companion->isWatchdogRunning());
        rig.play(2.0);
        rig.companion->setVoiceState(CompanionVoiceState::Responding);
        rig.companion->handleAgentThinking();
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        rig.companion->setVoiceState(CompanionVoiceState::AwaitingUserStep);
        rig.time().advance(2.5);
        rig.companion->handleAgentThinking();
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::AwaitingUserStep);
    }
};

QTEST_MAIN(TestCompanionReplies)
#include "tst_companionreplies.moc"
