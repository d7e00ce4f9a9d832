// olto-test: desktop
// The wide home as a person sees and uses it: tap to talk over a stand-in and the real dictation
// manager, the footer's links and cursor colours, the resume card on the manual clock, the music
// card over a player on the session bus with artwork from a local server, the calendar card
// against the local backend, and a PNG of each state.
#include "app/AuthManager.h"
#include "app/OltoCursorColor.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoUpcomingEventsCardViewModel.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelHomeViewModel.h"
#include "panel/PanelMusicCardViewModel.h"
#include "panel/PanelQmlModule.h"
#include "panel/PanelVoiceCardViewModel.h"
#include "support/CoroTest.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/FakeMprisPlayer.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/OneReplyHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "voice/FakeTranscription.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <cmath>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using Voice = CompanionVoiceState;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
class WideCompanion : public CompanionManager {
public:
    using CompanionManager::CompanionManager;
    using CompanionManager::setVoiceState;
    bool allPermissionsGranted() const override { return true; }
};

QString uniqueBusName()
{
    static int counter = 0;
    return QStringLiteral("org.mpris.MediaPlayer2.oltowidehome.p%1n%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

struct Request {
    CompanionManager *companion = nullptr;
    QString text;
    std::optional<QUuid> agentTaskID;
    bool isForcedDictation = true;
};

// One dictation call a tap made.
struct DictationCall {
    QString what; // "start" or "stop"
    WispDictationStartSource source = WispDictationStartSource::keyboardShortcut;
    QString draft;
    bool autoSubmit = false;
    bool fromKeyboardShortcut = true;
};

// The panel on an onboarded companion with every permission, a signed-in user against the local
// backend (the calendar's proxy too), and a music manager reading a player of the test's own.
struct Rig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::shared_ptr<test::FakeTranscriptionProvider> provider = std::make_shared<test::FakeTranscriptionProvider>();
    OltoSessionState *sessionState = nullptr;
    std::unique_ptr<WideCompanion> companion;
    AccountPresence account;
    QString busName = uniqueBusName();
    SpotifyNowPlayingManager spotify{busName, nullptr};
    std::unique_ptr<CompanionPanelViewModel> panel;
    std::unique_ptr<test::ViewTestHarness> harness;
    QList<Request> requests;
    QList<DictationCall> dictationCalls;
    std::function<void(const QString &)> lastSubmit;

    explicit Rig(bool signIn = false)
    {
        Theme::shared().setAnimationsEnabled(false);
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        if (signIn)
            test::runSync(auth->signIn("ada@example.com", "secret1"));
        UserDefaults::standard().setValue("hasCompletedOnboarding", true);
        CompanionEnvironment environment;
        environment.dictation.provider = provider;
        environment.dictation.capture = std::make_unique<test::FakeMicrophoneCapture>();
        environment.dictation.activateApplication = [] {};
        environment.relaunchApplication = [] {};
        sessionState = new OltoSessionState(nullptr);
        environment.sessionState = sessionState;
        companion = std::make_unique<WideCompanion>(auth.get(), std::move(environment));
        sessionState->setParent(companion.get());
        account.assign(true, "ada@example.com");
        panel = std::make_unique<CompanionPanelViewModel>(companion.get(), &account, auth.get(), &spotify);
        observe();
    }
    ~Rig()
    {
        harness.reset();
        panel.reset();
        companion.reset();
    }

    PanelHomeViewModel *home() const { return qobject_cast<PanelHomeViewModel *>(panel->pageViewModel()); }

    // The home's requests and dictation calls are recorded (the real ones run end to end).
    void observe()
    {
        PanelHomeViewModel *model = home();
        if (!model)
            return;
        model->setUserRequest([this](CompanionManager &c, const QString &text, const std::optional<QUuid> &id, bool forced) {
            requests.append({&c, text, id, forced});
        });
        PanelDictation fake;
        fake.start = [this](WispDictationStartSource source, QString draft, std::function<void(const QString &)>,
                            std::function<void(const QString &)> submit, bool autoSubmit) -> QCoro::Task<void> {
            dictationCalls.append({"start", source, draft, autoSubmit, false});
            lastSubmit = submit;
            co_return;
        };
        fake.stop = [this](bool fromKeyboardShortcut) {
            DictationCall call;
            call.what = "stop";
            call.fromKeyboardShortcut = fromKeyboardShortcut;
            dictationCalls.append(call);
        };
        model->voiceCard()->setDictation(fake);
    }

    bool load()
    {
        harness = std::make_unique<test::ViewTestHarness>([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        if (!harness->load(QUrl("qrc:/Olto/Panel/CompanionPanelView.qml"), {{"model", QVariant::fromValue(panel.get())}})) {
            qWarning().noquote() << harness->errors();
            return false;
        }
        fit();
        return true;
    }
    void fit()
    {
        harness->settle(50);
        const qreal height = harness->root()->implicitHeight();
        harness->root()->setHeight(height);
        harness->window()->resize(760, int(height));
        harness->settle(100);
    }

    QStringList shownTexts() const { return harness->shownTexts(); }
};

NowPlayingTrack track(const QString &artworkURL, bool isPlaying)
{
    return {"Clair de Lune", "Claude Debussy", "Suite bergamasque", artworkURL, isPlaying};
}

localbackend::LocalBackend::ScriptedReply jsonReply(int status, const QByteArray &body)
{
    localbackend::LocalBackend::ScriptedReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

// A 68 × 68 cover as PNG: a violet square with a yellow disc.
QByteArray coverPng()
{
    QImage image(68, 68, QImage::Format_ARGB32);
    image.fill(QColor(110, 60, 200));
    for (int y = 0; y < 68; ++y)
        for (int x = 0; x < 68; ++x)
            if ((x - 34) * (x - 34) + (y - 34) * (y - 34) < 300)
                image.setPixelColor(x, y, QColor(250, 210, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Serves the cover at "/cover.png".
QString serveCover(localbackend::LocalBackend &backend)
{
    const QByteArray png = coverPng();
    backend.http().route("GET", "/cover.png", [png](const localbackend::HttpRequest &, std::shared_ptr<localbackend::HttpResponder> r) {
        r->send(200, png, "image/png");
    });
    return backend.baseUrl().toString() + "/cover.png";
}
} // namespace

class TestPanelWideHome : public QObject {
    Q_OBJECT
private slots:
    void init() { UserDefaults::standard().setValue("oltoCursorColor", "blue"); }

    // ---- tap to talk

    void voiceCardFollowsTheVoiceState_data()
    {
        QTest::addColumn<Voice>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tap"); // what the tap asked of the dictation
        QTest::newRow("idle") << Voice::Idle << "mic.fill" << false << "Tap to talk" << true << "start";
        QTest::newRow("listening") << Voice::Listening << "stop.fill" << true << "Listening\u2026" << true << "stop";
        QTest::newRow("processing") << Voice::Processing << "waveform" << false << "Thinking\u2026" << false << "";
        QTest::newRow("responding") << Voice::Responding << "waveform" << false << "Thinking\u2026" << false << "";
        QTest::newRow("awaiting step") << Voice::AwaitingUserStep << "mic.fill" << false << "Tap to talk" << true << "start";
    }
    void voiceCardFollowsTheVoiceState()
    {
        QFETCH(Voice, state);
        QFETCH(QString, symbol);
        QFETCH(bool, red);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(QString, tap);
        Rig rig;
        rig.companion->setCursorColor(OltoCursorColor::green);
        rig.companion->setVoiceState(state);
        PanelVoiceCardViewModel *card = rig.home()->voiceCard();
        QCOMPARE(card->symbol(), symbol);
        QCOMPARE(card->title(), title);
        QCOMPARE(card->isEnabled(), enabled);
        const QColor green = OltoCursorColors::color(OltoCursorColor::green);
        QCOMPARE(card->symbolColor(), red ? QColor::fromRgbF(1.0f, 0.4f, 0.38f) : green);
        QVERIFY(qAbs(card->badgeFill().alphaF() - (red ? 0.22 : 0.18)) < 0.002);
        if (!red)
            QCOMPARE(card->badgeFill().rgb(), green.rgb());
        QCOMPARE(card->controlKeycap() + card->keyJoiner() + card->optionKeycap(), QString("Ctrl+Alt"));

        card->tap();
        QCoreApplication::processEvents();
        if (tap.isEmpty()) {
            QVERIFY(rig.dictationCalls.isEmpty());
            return;
        }
        QCOMPARE(rig.dictationCalls.size(), 1);
        const DictationCall call = rig.dictationCalls.first();
        QCOMPARE(call.what, tap);
        if (tap == "stop") {
            QCOMPARE(call.fromKeyboardShortcut, false); // the microphone button's stop
        } else {
            QCOMPARE(call.source, WispDictationStartSource::microphoneButton);
            QCOMPARE(call.draft, QString(""));
            QVERIFY(call.autoSubmit);
        }
    }

    void theTranscriptEntersTheCompanionOnce()
    {
        Rig rig;
        rig.home()->voiceCard()->tap();
        QVERIFY(rig.lastSubmit);
        rig.lastSubmit("open my calendar");
        QCOMPARE(rig.requests.size(), 1);
        QCOMPARE(rig.requests[0].companion, rig.companion.get());
        QCOMPARE(rig.requests[0].text, QString("open my calendar"));
        QVERIFY(!rig.requests[0].agentTaskID);
        QCOMPARE(rig.requests[0].isForcedDictation, false);
    }

    void aCompanionGoneBeforeTheSubmitDropsTheText()
    {
        Rig rig;
        rig.home()->voiceCard()->tap();
        QVERIFY(rig.lastSubmit);
        const auto submit = rig.lastSubmit;
        rig.panel.reset(); // the page goes first, as the panel does
        rig.companion.reset();
        submit("hello");
        QVERIFY(rig.requests.isEmpty());
    }

    void aChordRecordingIsNotStoppedByATap()
    {
        Rig rig;
        PanelVoiceCardViewModel card(rig.companion.get()); // the real dictation manager
        WispDictationManager *dictation = rig.companion->dictationManager();
        test::Started<void> start(dictation->startDictationFromKeyboardShortcut(QString(), [](const QString &) {},
                                                                                [](const QString &) {}));
        QTRY_VERIFY(dictation->isRecordingFromKeyboardShortcut());
        rig.companion->setVoiceState(Voice::Listening); // as a started companion reads the recording
        card.tap();
        QCoreApplication::processEvents();
        QVERIFY(dictation->isRecordingFromKeyboardShortcut());
        QCOMPARE(rig.companion->voiceState(), Voice::Listening);
        dictation->cancelDictation(false);
    }

    // ---- footer

    void connectionsChipTitle_data()
    {
        QTest::addColumn<QStringList>("providers");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QStringList{} << "Connect apps";
        QTest::newRow("github") << QStringList{"github"} << "Connect apps";
        QTest::newRow("google") << QStringList{"google"} << "Connected apps";
        QTest::newRow("Google") << QStringList{"Google"} << "Connect apps";
    }
    void connectionsChipTitle()
    {
        QFETCH(QStringList, providers);
        QFETCH(QString, title);
        QCOMPARE(PanelHomeViewModel::connectionsChipTitle(QSet<QString>(providers.begin(), providers.end())), title);
    }

    void theChipFollowsTheConnectedAccounts()
    {
        Rig rig(true);
        QVERIFY(rig.load());
        QVERIFY(rig.shownTexts().contains("Connect apps"));
        rig.env.backend.setConnectedIntegrations(QJsonArray{QJsonObject{{"provider", "google"}}});
        test::runSync(rig.companion->oltoIntegrationsManager()->refreshStatus());
        rig.harness->settle(50);
        QVERIFY(rig.shownTexts().contains("Connected apps"));
        QVERIFY(!rig.shownTexts().contains("Connect apps"));
    }

    void swatchesSelectAndStoreTheCursorColour()
    {
        Rig rig;
        QVERIFY(rig.load());
        const QStringList names{"blue", "red", "yellow", "green"};
        for (int selected = 0; selected < 4; ++selected) {
            QVERIFY(rig.harness->click(QString("cursorSwatch%1").arg(selected)));
            rig.harness->settle(50);
            QCOMPARE(UserDefaults::standard().value("oltoCursorColor").toString(), names[selected]);
            QCOMPARE(rig.home()->selectedSwatchIndex(), selected);
            int rings = 0;
            for (int i = 0; i < 4; ++i) {
                auto *ring = rig.harness->find(QString("cursorSwatch%1").arg(i))->findChild<QQuickItem *>("swatchRing");
                rings += ring->isVisible() ? 1 : 0;
                QCOMPARE(ring->isVisible(), i == selected);
            }
            QCOMPARE(rings, 1);
            // A screen reader hears four radio buttons, the chosen one checked.
            for (int i = 0; i < 4; ++i) {
                const test::AccessibleFacts swatch =
                    test::accessibleFactsOf(rig.harness->window(), QString("cursorSwatch%1").arg(i));
                QCOMPARE(swatch.role, QString("RadioButton"));
                QVERIFY(swatch.isCheckable);
                QCOMPARE(swatch.isChecked, i == selected);
            }
            // The idle badge takes the new colour at once.
            QCOMPARE(rig.home()->voiceCard()->symbolColor(), OltoCursorColors::color(OltoCursorColors::allCases()[selected]));
            QVERIFY(!rig.harness->savePng("panel-home-wide-swatch-" + names[selected]).isEmpty());
        }
        // The selected one again: nothing visible changes.
        const QImage before = rig.harness->grab();
        QSignalSpy changed(rig.home(), &PanelHomeViewModel::cursorColorChanged);
        QVERIFY(rig.harness->click("cursorSwatch3"));
        rig.harness->settle(50);
        QCOMPARE(rig.home()->selectedSwatchIndex(), 3);
        QCOMPARE(UserDefaults::standard().value("oltoCursorColor").toString(), QString("green"));
        QCOMPARE(rig.harness->grab(), before);
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<Page>("page");
        QTest::newRow("Home") << "wideHomeTab" << Page::Home;
        QTest::newRow("Agents") << "wideAgentsTab" << Page::Agents;
        QTest::newRow("gear") << "wideSettingsButton" << Page::Settings;
        QTest::newRow("connections chip") << "connectionsChip" << Page::Connections;
        QTest::newRow("memory chip") << "memoryChip" << Page::Memory;
        QTest::newRow("calendar connect") << "upcomingConnectButton" << Page::Connections;
    }
    void navigation()
    {
        QFETCH(QString, control);
        QFETCH(Page, page);
        Rig rig(true);
        rig.env.backend.setCalendarEventsReply(jsonReply(409, R"({"error":"google not connected"})"));
        QVERIFY(rig.load());
        QTRY_VERIFY(rig.harness->find("upcomingConnectButton")->isVisible());
        rig.fit();
        QSignalSpy resizes(&AppBus::shared(), &AppBus::oltoPanelResize);
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(rig.harness->click(control));
        QCOMPARE(rig.panel->panelPage(), page);
        QCOMPARE(resizes.count(), page == Page::Home ? 0 : 1);
        QCOMPARE(dismiss.count(), 0);
    }

    void closeOnlyDismisses()
    {
        Rig rig;
        QVERIFY(rig.load());
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(rig.harness->click("wideHomeCloseButton"));
        QCOMPARE(dismiss.count(), 1);
        QCOMPARE(rig.panel->panelPage(), Page::Home);
        bool quit = false;
        rig.home()->setQuitApplication([&] { quit = true; });
        QVERIFY(rig.harness->click("wideQuitButton"));
        QVERIFY(quit);
    }

    void comingBackHomeMakesANewCalendarLoader()
    {
        Rig rig(true);
        QVERIFY(rig.load());
        auto *first = rig.home()->upcomingEvents();
        QPointer<OltoUpcomingEventsLoader> firstLoader = first->loader();
        QCOMPARE(first->maximumVisibleEvents(), 2);
        QVERIFY(firstLoader->workerBaseURL().startsWith(rig.env.backend.baseUrl().toString()));
        rig.panel->showPage(Page::Agents);
        rig.harness->settle(50);
        rig.panel->showPage(Page::Home);
        rig.harness->settle(50);
        QTRY_VERIFY(!firstLoader);
        QVERIFY(rig.home()->upcomingEvents()->loader());
    }

    // ---- resume

    void resumeCardOnlyWithASummary()
    {
        Rig rig;
        rig.panel->animateIn();
        QVERIFY(rig.load());
        QVERIFY(!rig.harness->find("resumeCard")->isVisible());
        QVERIFY(!rig.shownTexts().contains("Continue where you left off"));
        QCOMPARE(rig.harness->find("wideHeader")->y(), 6.0); // the header's top padding
        QVERIFY(!rig.harness->savePng("panel-home-wide").isEmpty());

        rig.sessionState->save("Drafting the quarterly report in the office suite, section three about the regional "
                               "sales figures and their forecast for next year");
        rig.panel->animateIn();
        rig.fit();
        QVERIFY(rig.harness->find("resumeCard")->isVisible());
        QVERIFY(rig.shownTexts().contains("Continue where you left off"));
        auto *summary = rig.harness->find("resumeSummary");
        QCOMPARE(summary->property("lineCount").toInt(), 1);
        QVERIFY(summary->property("truncated").toBool());
        // Between the header and the middle row.
        const qreal resumeY = rig.harness->find("resumeCard")->mapToScene({0, 0}).y();
        QVERIFY(resumeY > rig.harness->find("wideHeader")->mapToScene({0, 0}).y());
        QVERIFY(resumeY < rig.harness->find("voiceCard")->mapToScene({0, 0}).y());
        QVERIFY(!rig.harness->savePng("panel-home-wide-resume").isEmpty());
    }

    void resumeDismissesThenAsksAfterAMoment_data()
    {
        QTest::addColumn<bool>("leaveThePage");
        QTest::newRow("page stays") << false;
        QTest::newRow("page gone") << true;
    }
    void resumeDismissesThenAsksAfterAMoment()
    {
        QFETCH(bool, leaveThePage);
        ScopedManualScheduler clock;
        Rig rig;
        rig.sessionState->save("Booking the train to Lyon");
        rig.panel->animateIn();
        QVERIFY(rig.load());
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(rig.harness->click("resumeCard"));
        QCOMPARE(dismiss.count(), 1);
        QVERIFY(rig.requests.isEmpty());
        if (leaveThePage) {
            QPointer<QObject> page = rig.panel->pageViewModel();
            rig.panel->showPage(Page::Memory);
            QTRY_VERIFY(!page);
        }
        clock.clock.advance(0.29);
        QVERIFY(rig.requests.isEmpty());
        clock.clock.advance(0.01);
        QCOMPARE(rig.requests.size(), 1);
        QCOMPARE(rig.requests[0].text, QString("let's pick up where we left off"));
        QCOMPARE(rig.requests[0].companion, rig.companion.get());
        QVERIFY(!rig.requests[0].agentTaskID);
        QVERIFY(!rig.requests[0].isForcedDictation);
        clock.clock.advance(5);
        QCOMPARE(rig.requests.size(), 1);
    }

    // ---- music

    void equalizerLevels()
    {
        QCOMPARE(PanelEqualizer::level(0, 0), 0.5);
        QCOMPARE(PanelEqualizer::barHeight(PanelEqualizer::level(0, 0)), 10.0);
        for (double t = 0; t < 3; t += 0.013)
            for (int i = 0; i < 5; ++i) {
                const double h = PanelEqualizer::barHeight(PanelEqualizer::level(i, t));
                QVERIFY(h >= 3 && h <= 17);
            }
        QCOMPARE(PanelEqualizer::level(2, 0.5), std::sin(2.5 + 1.4) * 0.5 + 0.5);

        SpotifyNowPlayingManager spotify(uniqueBusName(), nullptr);
        PanelMusicCardViewModel card(&spotify);
        double now = 0;
        card.setClock([&] { return now; });
        card.setPanelShown(true);
        spotify.setCurrentTrack(track("", true));
        QVERIFY(card.animates());
        QCOMPARE(card.playPauseSymbol(), QString("pause.fill"));
        QCOMPARE(card.barHeights().value(0), 10.0);
        now = 0.2;
        card.advanceFrame();
        QCOMPARE(card.barHeights().value(3), PanelEqualizer::barHeight(PanelEqualizer::level(3, 0.2)));
        card.setPanelShown(false);
        QVERIFY(!card.animates());

        spotify.setCurrentTrack(track("", false));
        QCOMPARE(card.playPauseSymbol(), QString("play.fill"));
        QVERIFY(!card.animates());
        QCOMPARE(card.barHeights(), QList<double>(5, 0.1 * 14 + 3));
        QCOMPARE(card.barHeights().value(0), 4.4);
        now = 7;
        card.advanceFrame();
        QCOMPARE(card.barHeights(), QList<double>(5, 0.1 * 14 + 3));
    }

    void artworkSource_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loads");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not a url") << "not a url" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("https") << "https://i.scdn.co/image/ab67616d0000b273" << true;
        QTest::newRow("file") << "file:///tmp/cover.png" << true;
    }
    void artworkSource()
    {
        QFETCH(QString, address);
        QFETCH(bool, loads);
        QCOMPARE(!panelArtworkSource(address).isEmpty(), loads);
    }

    void commandsReachThePlayer()
    {
        Rig rig;
        FakeMprisPlayer player(rig.busName);
        player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Clair de Lune", {"Claude Debussy"}));
        player.setPlaybackStatus("Playing");
        rig.spotify.refresh();
        QTRY_VERIFY(rig.spotify.hasCurrentTrack());
        QVERIFY(rig.load());
        QTRY_VERIFY(rig.harness->find("musicCard")->isVisible());
        player.clearCalls();
        for (const QString &control : {"musicPreviousButton", "musicPlayPauseButton", "musicNextButton", "musicArtworkButton"})
            QVERIFY(rig.harness->click(control));
        QTRY_VERIFY(player.calledMethods().contains("Raise"));
        const QStringList methods = player.calledMethods();
        QCOMPARE(methods.filter(QRegularExpression("^(Previous|PlayPause|Next)$")), (QStringList{"Previous", "PlayPause", "Next"}));
    }

    void musicCardStates_data()
    {
        QTest::addColumn<QString>("artwork"); // "cover" for the served cover
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("artworkShows");
        QTest::addColumn<QString>("png");
        QTest::newRow("playing, cover") << "cover" << true << true << "panel-home-wide-playing";
        QTest::newRow("paused, cover") << "cover" << false << true << "panel-home-wide-paused";
        QTest::newRow("no address") << "" << false << false << "";
        QTest::newRow("not a url") << "not a url" << true << false << "";
        QTest::newRow("404") << "missing" << true << false << "panel-home-wide-artwork-missing";
        // The artwork's server answers 302 to another host that serves the cover.
        QTest::newRow("redirected") << "redirected" << true << false << "panel-home-wide-artwork-redirected";
    }
    void musicCardStates()
    {
        QFETCH(QString, artwork);
        QFETCH(bool, playing);
        QFETCH(bool, artworkShows);
        QFETCH(QString, png);
        Rig rig(true);
        rig.env.backend.setCalendarEventsReply(jsonReply(200, R"({"events":[{"summary":"Design review","start":"2030-01-01T09:00:00Z","location":"Room 4","allDay":false},{"summary":"Lunch","allDay":true}]})"));
        QString address = artwork;
        if (artwork == "cover")
            address = serveCover(rig.env.backend);
        else if (artwork == "missing")
            address = rig.env.backend.baseUrl().toString() + "/missing.png";
        std::unique_ptr<test::OneReplyHttpServer> elsewhere;
        std::unique_ptr<test::OneReplyHttpServer> redirecting;
        if (artwork == "redirected") {
            const QByteArray png = coverPng();
            elsewhere = std::make_unique<test::OneReplyHttpServer>(
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png,
                QHostAddress(QStringLiteral("127.0.0.2")));
            QVERIFY(elsewhere->isListening());
            redirecting = std::make_unique<test::OneReplyHttpServer>(
                "HTTP/1.1 302 Found\r\nLocation: " + elsewhere->url("/cover.png").toEncoded() + "\r\nContent-Length: 0\r\n\r\n");
            QVERIFY(redirecting->isListening());
            address = redirecting->url("/cover.png").toString();
        }
        // The player on the bus; the panel's reveal starts polling it.
        FakeMprisPlayer player(rig.busName);
        player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Clair de Lune", {"Claude Debussy"}, "Suite bergamasque", address));
        player.setPlaybackStatus(playing ? "Playing" : "Paused");
        rig.panel->animateIn();
        QVERIFY(rig.load());
        QTRY_VERIFY(rig.spotify.hasCurrentTrack());
        QCOMPARE(rig.spotify.trackArtworkURL(), address);
        QTRY_COMPARE(rig.harness->find("upcomingEventSummary")->property("text").toString(), QString("Design review"));
        // Hours and minutes as the locale writes them, never seconds (the "C" locale's short format has them).
        const QString when = rig.harness->find("upcomingEventDetail")->property("text").toString();
        QVERIFY2(when.contains(QRegularExpression("\\d[:.]\\d\\d")) && !when.contains(QRegularExpression("\\d[:.]\\d\\d[:.]\\d\\d")),
                 qPrintable(when));
        auto *image = rig.harness->find("musicArtwork");
        if (!address.isEmpty() && artwork != "not a url")
            QTRY_VERIFY(image->property("status").toInt() != 2 /* Loading */);
        rig.harness->settle(100);
        if (redirecting) {
            // The view's own network access follows no redirect: the image fails at the 302, and
            // by then the other host has heard nothing (a followed redirect would load it there).
            QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3 /* Error */, test::realTimeBound(10000));
            QVERIFY(redirecting->connectionCount() >= 1);
            QCOMPARE(elsewhere->connectionCount(), 0);
        }
        QVERIFY2(image->isVisible() == artworkShows, qPrintable(image->property("status").toString() + " " + address));
        QCOMPARE(rig.harness->find("musicArtworkPlaceholder")->isVisible(), !artworkShows);
        QVERIFY(rig.harness->find("musicCardDivider")->isVisible());
        QCOMPARE(rig.harness->find("musicPlayPauseSymbol")->property("name").toString(),
                 QString(playing ? "pause.fill" : "play.fill"));
        const QStringList shown = rig.shownTexts();
        QVERIFY(shown.contains("Clair de Lune"));
        QVERIFY(shown.contains("Claude Debussy"));
        QCOMPARE(rig.home()->musicCard()->animates(), playing);
        if (!playing) {
            for (QQuickItem *bar : rig.harness->find("musicEqualizer")->childItems())
                if (bar->objectName() == "equalizerBar")
                    QCOMPARE(bar->height(), 4.4);
        }
        rig.fit();
        if (!png.isEmpty())
            QVERIFY(!rig.harness->savePng(png).isEmpty());
        // The half-point dividers are drawn wherever the layout puts them, the one under the music card too.
        const QImage shot = rig.harness->grab();
        for (const char *name : {"wideMiddleDivider", "musicCardDivider", "wideFooterDivider"}) {
            QQuickItem *divider = rig.harness->find(name);
            const QRectF line = divider->mapRectToScene(divider->boundingRect());
            const bool isVertical = line.height() > line.width();
            // The one-pixel line lands in one of the two pixel rows (or columns) it touches.
            const QPoint start = isVertical ? QPoint(int(std::floor(line.left())), int(line.center().y()))
                                            : QPoint(int(line.center().x()), int(std::floor(line.top())));
            const QPoint step = isVertical ? QPoint(1, 0) : QPoint(0, 1);
            const int ink = std::max(qGray(shot.pixel(start)), qGray(shot.pixel(start + step)));
            QVERIFY2(ink > qGray(shot.pixel(start + 4 * step)) + 4,
                     qPrintable(QString("%1 at %2,%3").arg(name).arg(start.x()).arg(start.y())));
        }
        // A screen reader finds every control of the wide home by a name of its own.
        const QStringList faults = test::screenReaderFaults(rig.harness->window());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        // Tab visits every control in reading order, the music card's included.
        rig.harness->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(rig.harness->window(), test::realTimeBound(5000)));
        QCOMPARE(test::tabChain(rig.harness->window()),
                 (QStringList{"wideHomeTab", "wideAgentsTab", "wideSettingsButton", "wideHomeCloseButton", "voiceCard",
                              "musicArtworkButton", "musicPreviousButton", "musicPlayPauseButton", "musicNextButton",
                              "connectionsChip", "memoryChip", "cursorSwatch0", "cursorSwatch1", "cursorSwatch2",
                              "cursorSwatch3", "wideQuitButton"}));
        if (!png.isEmpty()) {
            while (!rig.harness->find("musicPlayPauseButton")->hasActiveFocus())
                rig.harness->pressKey(Qt::Key_Tab);
            QVERIFY(!rig.harness->savePng(png + "-keyboard").isEmpty());
        }

        // The player quits: the card and its divider leave the column.
        player.unregisterName();
        rig.spotify.refresh();
        QTRY_VERIFY(!rig.spotify.hasCurrentTrack());
        rig.fit();
        QVERIFY(!rig.harness->find("musicCard")->isVisible());
        QVERIFY(!rig.harness->find("musicCardDivider")->isVisible());
    }

    // The chord's key caps as designed: the text at 0.65 of the adaptive colour on white at 0.07,
    // corners of 5.
    void keycapsKeepTheirDesign()
    {
        Rig rig;
        QVERIFY(rig.load());
        QList<QQuickItem *> caps;
        for (QQuickItem *item : rig.harness->root()->findChildren<QQuickItem *>("keycap"))
            if (item->isVisible())
                caps.append(item);
        QCOMPARE(caps.size(), 2);
        for (QQuickItem *cap : caps) {
            QCOMPARE(cap->property("radius").toReal(), 5.0);
            const QColor fill = cap->property("color").value<QColor>();
            QVERIFY2(qAbs(fill.alphaF() - 0.07) < 0.003 && fill.lightness() > 240, qPrintable(fill.name(QColor::HexArgb)));
            const QList<QQuickItem *> children = cap->childItems();
            QCOMPARE(children.size(), 1);
            const QColor ink = children.first()->property("color").value<QColor>();
            QVERIFY2(qAbs(ink.alphaF() - 0.65) < 0.003, qPrintable(ink.name(QColor::HexArgb)));
            QCOMPARE(cap->width(), children.first()->implicitWidth() + 12);
            QCOMPARE(cap->height(), children.first()->implicitHeight() + 4);
        }
        QVERIFY(!rig.harness->savePng("panel-home-wide-keycaps").isEmpty());
    }

    // The panel gives its graphics and scene graph back whenever it hides (after every request
    // that dismissed it): the date tile must be drawn again on the next show, every time.
    void theDateTileIsDrawnAgainAfterThePanelHides()
    {
        Rig rig;
        QVERIFY(rig.load());
        QQuickWindow *window = rig.harness->window();
        window->setPersistentGraphics(false);
        window->setPersistentSceneGraph(false);
        QQuickItem *tile = rig.harness->find("upcomingDateTile");
        QVERIFY(tile);
        auto tileColours = [&] {
            const QImage image = rig.harness->grab();
            const qreal ratio = image.devicePixelRatio();
            return std::pair(image.pixelColor((tile->mapToScene(QPointF(4, 6)) * ratio).toPoint()),
                             image.pixelColor((tile->mapToScene(QPointF(40, 38)) * ratio).toPoint()));
        };
        // Purple at the top-left, pink at the bottom-right, over the near-black panel.
        auto isTile = [](const std::pair<QColor, QColor> &colours) {
            const auto &[a, b] = colours;
            return a.blue() > 120 && a.blue() > a.green() && b.red() > 150 && b.red() > a.red();
        };
        const auto first = tileColours();
        QVERIFY2(isTile(first), qPrintable(first.first.name() + " " + first.second.name()));
        for (int round = 0; round < 3; ++round) {
            window->hide();
            window->releaseResources();
            QTRY_VERIFY(!window->isExposed());
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
            const auto again = tileColours();
            QVERIFY2(isTile(again), qPrintable(QString("after hide %1: %2 %3").arg(round + 1).arg(again.first.name(), again.second.name())));
        }
        QVERIFY(!rig.harness->savePng("panel-home-wide-date-tile-after-hides").isEmpty());
    }

    void calendarNotConnected()
    {
        Rig rig(true);
        rig.env.backend.setCalendarEventsReply(jsonReply(409, R"({"error":"google not connected"})"));
        QVERIFY(rig.load());
        QTRY_VERIFY(rig.harness->find("upcomingConnectButton")->isVisible());
        rig.fit();
        const QStringList shown = rig.shownTexts();
        QVERIFY(shown.contains("Connect Google Calendar"));
        QVERIFY(!rig.harness->find("musicCard")->isVisible());
        QVERIFY(!rig.harness->find("musicCardDivider")->isVisible());
        QVERIFY(!rig.harness->savePng("panel-home-wide-calendar-not-connected").isEmpty());
    }

    // ---- the exact texts

    void exactTexts()
    {
        Rig rig;
        rig.sessionState->save("Booking the train to Lyon");
        rig.panel->animateIn();
        QVERIFY(rig.load());
        const QStringList shown = rig.shownTexts();
        for (const QString &text : {"Home", "Agents", "Ready", "Tap to talk", "Ctrl", "+", "Alt", "Connect apps",
                                    "Memory", "Continue where you left off", "Booking the train to Lyon"})
            QVERIFY2(shown.contains(text), qPrintable(text + " not in " + shown.join(" | ")));
        QCOMPARE(rig.home()->settingsTooltip(), QString("Settings"));
        QCOMPARE(rig.home()->musicCard()->openTooltip(), QString("Open Spotify"));
        QCOMPARE(PanelHomeViewModel::resumeRequestText(), QString("let's pick up where we left off"));
        QCOMPARE(QString("Listening\u2026").toUtf8(), QByteArray("Listening\xe2\x80\xa6"));
        QCOMPARE(panelVoiceCardLook(Voice::Processing, Qt::blue).title.toUtf8(), QByteArray("Thinking\xe2\x80\xa6"));
    }
};

QTEST_MAIN(TestPanelWideHome)
#include "tst_panelwidehome.moc"
