#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "knowledge/KnowledgeQml.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "knowledge/OltoUpcomingEvent.h"
#include "knowledge/OltoUpcomingEventsCardViewModel.h"
#include "knowledge/OltoUpcomingEventsLoader.h"
#include "support/CoroTest.h"
#include "support/FakeUrlOpener.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <ctime>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// Wednesday 3 June 2026, 10:00 in New York (14:00 UTC): the tests' "now".
constexpr double kNow = 1780495200.0;

QJsonObject calendarEvent(const QString &summary, const QJsonValue &start, bool allDay = false, const QJsonValue &location = {})
{
    QJsonObject object{{"id", "evt-" + summary}, {"summary", summary}, {"allDay", allDay}};
    if (!start.isUndefined())
        object.insert("start", start);
    if (!location.isUndefined())
        object.insert("location", location);
    return object;
}

LocalBackend::ScriptedReply jsonReply(int status, const QByteArray &body)
{
    LocalBackend::ScriptedReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

QByteArray eventsBody(const QJsonArray &events)
{
    return QJsonDocument(QJsonObject{{"events", events}}).toJson(QJsonDocument::Compact);
}

// A user (signed in or not) against the local backend, with the calendar's loader and the card's
// view model; `baseURL` replaces the backend's address for the loader.
struct Rig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoUpcomingEventsLoader> loader;
    std::unique_ptr<OltoUpcomingEventsCardViewModel> card;
    int connectionsOpened = 0;

    explicit Rig(bool isSignedIn = true, int maximumVisibleEvents = 2, const QString &baseURL = QString())
    {
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        if (!QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000)))
            env.isReady = false;
        if (isSignedIn)
            runSync(auth->signIn("ada@example.com", "secret1"));
        loader = std::make_unique<OltoUpcomingEventsLoader>(baseURL.isEmpty() ? env.backend.baseUrl().toString() : baseURL,
                                                            auth.get());
        card = std::make_unique<OltoUpcomingEventsCardViewModel>(loader.get(), [this] { ++connectionsOpened; },
                                                                 maximumVisibleEvents);
    }

    void connectCalendar(const QJsonArray &events)
    {
        env.backend.completeSignIn("google");
        env.backend.setCalendarEvents(events);
    }
    void load() { runSync(loader->load(8)); }
    int requests() const { return int(const_cast<Rig *>(this)->env.backend.http().requestsTo("/integrations/google/calendar/list_events").size()); }
};

// Four events, the first tomorrow at 09:00 New York time in "Room 4".
QJsonArray fourEvents()
{
    return QJsonArray{calendarEvent("Design review", "2026-06-04T13:00:00Z", false, "Room 4"), calendarEvent("Lunch", "2026-06-04T16:00:00Z"),
                      calendarEvent("Standup", "2026-06-05T13:00:00.000Z"), calendarEvent("Offsite", "2026-06-06", true)};
}
} // namespace

class TestOltoUpcomingEvents : public QObject {
    Q_OBJECT
    ScopedManualScheduler *m_time = nullptr;

private slots:
    void initTestCase()
    {
        qputenv("TZ", "America/New_York");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        m_time = new ScopedManualScheduler;
        m_time->clock.setSecondsSinceEpoch(kNow);
    }

    void cleanup()
    {
        delete m_time;
        m_time = nullptr;
    }

    void parseUpcomingEventDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("msecs");
        const auto at = [](const char *iso) { return std::optional<qint64>(QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch()); };
        QTest::newRow("Z") << "2025-03-04T15:30:00Z" << at("2025-03-04T15:30:00Z");
        QTest::newRow("offset") << "2025-03-04T15:30:00+01:00" << at("2025-03-04T14:30:00Z");
        QTest::newRow("fraction and offset") << "2025-03-04T15:30:00.250+01:00" << at("2025-03-04T14:30:00.250Z");
        QTest::newRow("six fraction digits") << "2025-03-04T15:30:00.250000Z" << at("2025-03-04T15:30:00.250Z");
        QTest::newRow("one fraction digit") << "2025-03-04T15:30:00.5-05:00" << at("2025-03-04T20:30:00.500Z");
        QTest::newRow("plain date: local midnight") << "2025-03-04" << std::optional<qint64>(QDateTime(QDate(2025, 3, 4), QTime(0, 0)).toMSecsSinceEpoch());
        QTest::newRow("no zone") << "2025-03-04T15:30:00" << std::optional<qint64>();
        QTest::newRow("no seconds") << "2025-03-04T15:30Z" << std::optional<qint64>();
        QTest::newRow("space for T") << "2025-03-04 15:30:00Z" << std::optional<qint64>();
        QTest::newRow("month 13") << "2025-13-04T15:30:00Z" << std::optional<qint64>();
        QTest::newRow("day 32") << "2025-03-32" << std::optional<qint64>();
        QTest::newRow("words") << "next Tuesday" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
    }

    void parseUpcomingEventDate()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, msecs);
        const std::optional<QDateTime> parsed = olto::parseUpcomingEventDate(text);
        QCOMPARE(parsed.has_value(), msecs.has_value());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), *msecs);
    }

    void eventDetailText_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("text");
        QTest::newRow("all day today") << calendarEvent("Holiday", "2026-06-03", true, "Home") << "All day · Home";
        QTest::newRow("all day tomorrow") << calendarEvent("Holiday", "2026-06-04", true) << "Tomorrow · All day";
        QTest::newRow("today at 15:30") << calendarEvent("Call", "2026-06-03T19:30:00Z") << "3:30 PM";
        QTest::newRow("tomorrow at 09:00 in Room 4") << calendarEvent("Review", "2026-06-04T09:00:00-04:00", false, "Room 4")
                                                     << "Tomorrow · 9:00 AM · Room 4";
        QTest::newRow("23:00 here is still today") << calendarEvent("Late", "2026-06-04T03:00:00Z") << "11:00 PM";
        QTest::newRow("Friday") << calendarEvent("Demo", "2026-06-05T13:00:00Z") << "Fri · 9:00 AM";
        QTest::newRow("Friday all day") << calendarEvent("Trip", "2026-06-05", true) << "Fri · All day";
        QTest::newRow("no start, no location") << calendarEvent("Something", QJsonValue::Undefined) << "Scheduled";
        QTest::newRow("unreadable start with a location") << calendarEvent("Something", "soon", false, "Room 4") << "Room 4";
        QTest::newRow("unreadable start") << calendarEvent("Something", "2026-06-04T09:00:00") << "Scheduled";
        QTest::newRow("empty location") << calendarEvent("Something", QJsonValue::Undefined, false, "") << "Scheduled";
    }

    void eventDetailText()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, text);
        QString error;
        const auto events = OltoUpcomingEvent::decodeResponse(eventsBody({event}), &error);
        QVERIFY2(events, qPrintable(error));
        QCOMPARE(olto::eventDetailText(events->first()), text);
    }

    void hourMinuteFormat_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("time");
        QTest::newRow("C, whose short format has seconds") << "C" << "09:05";
        QTest::newRow("en_US") << "en_US" << "9:05 AM";
        QTest::newRow("de_DE") << "de_DE" << "09:05";
        QTest::newRow("fi_FI, dots") << "fi_FI" << "9.05";
    }
    void hourMinuteFormat()
    {
        QFETCH(QString, locale);
        QFETCH(QString, time);
        const QLocale chosen(locale);
        QCOMPARE(chosen.toString(QTime(9, 5, 42), olto::hourMinuteFormat(chosen)), time);
    }

    void decodingKeepsOrderAndReadsNullAsAbsent()
    {
        QString error;
        const auto events = OltoUpcomingEvent::decodeResponse(
            R"({"events":[{"summary":"B","allDay":false,"id":null,"start":null,"end":"2026-06-04","location":null,"x":1},{"summary":"A","allDay":true}]})",
            &error);
        QVERIFY2(events, qPrintable(error));
        QCOMPARE(events->size(), 2);
        QCOMPARE(events->at(0).summary, "B");
        QVERIFY(!events->at(0).googleEventID && !events->at(0).start && !events->at(0).location);
        QCOMPARE(events->at(0).end, std::optional<QString>("2026-06-04"));
        QCOMPARE(events->at(1).summary, "A");
        QVERIFY(events->at(1).allDay);
        QVERIFY(!events->at(0).id.isNull() && events->at(0).id != events->at(1).id);
    }

    // Each answer of the proxy, after a first load of four events.
    void loadAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<OltoUpcomingLoadState>("state");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("content");
        QTest::newRow("409 clears") << 409 << QByteArray(R"({"error":"not connected"})") << OltoUpcomingLoadState::notConnected << 0
                                    << "Connect Google Calendar";
        QTest::newRow("no events") << 200 << QByteArray(R"({"events":[]})") << OltoUpcomingLoadState::loaded << 0 << "Nothing coming up";
        QTest::newRow("201 succeeds") << 201 << eventsBody({calendarEvent("Only", "2026-06-03", true)}) << OltoUpcomingLoadState::loaded << 1
                                      << "Only";
        QTest::newRow("summary missing") << 200 << QByteArray(R"({"events":[{"allDay":false}]})") << OltoUpcomingLoadState::failed << 4
                                         << "Couldn't load your calendar";
        QTest::newRow("allDay missing") << 200 << QByteArray(R"({"events":[{"summary":"x"}]})") << OltoUpcomingLoadState::failed << 4
                                        << "Couldn't load your calendar";
        QTest::newRow("start a number") << 200 << QByteArray(R"({"events":[{"summary":"x","allDay":false,"start":5}]})")
                                        << OltoUpcomingLoadState::failed << 4 << "Couldn't load your calendar";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << OltoUpcomingLoadState::failed << 4 << "Couldn't load your calendar";
        QTest::newRow("404") << 404 << eventsBody({}) << OltoUpcomingLoadState::failed << 4 << "Couldn't load your calendar";
        QTest::newRow("500") << 500 << eventsBody({}) << OltoUpcomingLoadState::failed << 4 << "Couldn't load your calendar";
    }

    void loadAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(OltoUpcomingLoadState, state);
        QFETCH(int, events);
        QFETCH(QString, content);
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.connectCalendar(fourEvents());
        rig.load();
        QCOMPARE(rig.loader->state(), OltoUpcomingLoadState::loaded);
        QCOMPARE(rig.loader->events().size(), 4);
        QCOMPARE(rig.card->eventSummary(), "Design review");
        QCOMPARE(rig.card->eventDetail(), "Tomorrow · 9:00 AM · Room 4 · +3 more");

        rig.env.backend.setCalendarEventsReply(jsonReply(status, body));
        rig.load();
        QCOMPARE(rig.loader->state(), state);
        QCOMPARE(rig.loader->events().size(), events);
        QCOMPARE(rig.card->contentKind() == "event" ? rig.card->eventSummary() : rig.card->messageText(), content);

        // The request as the proxy expects it.
        const auto requests = rig.env.backend.http().requestsTo("/integrations/google/calendar/list_events");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.last().method, QByteArray("POST"));
        QCOMPARE(requests.last().body, QByteArray(R"({"maxResults":8})"));
        QCOMPARE(requests.last().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests.last().header("Authorization"), "Bearer " + runSync(rig.auth->currentAccessToken())->toUtf8());
    }

    void signedOutFailsWithoutARequest()
    {
        Rig rig(false);
        QVERIFY(rig.env.isReady);
        rig.load();
        QCOMPARE(rig.loader->state(), OltoUpcomingLoadState::failed);
        QCOMPARE(rig.requests(), 0);
        QCOMPARE(rig.card->messageText(), "Couldn't load your calendar");
    }

    // The state-to-content table, in the order the card decides it.
    void cardContent_data()
    {
        QTest::addColumn<OltoUpcomingLoadState>("state");
        QTest::addColumn<bool>("hasEvents");
        QTest::addColumn<int>("maximumVisibleEvents");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        using S = OltoUpcomingLoadState;
        QTest::newRow("idle") << S::idle << false << 2 << "loading" << "Loading your schedule…";
        QTest::newRow("not connected") << S::notConnected << false << 2 << "connect" << "Connect Google Calendar";
        QTest::newRow("failed with old events") << S::failed << true << 2 << "failed" << "Couldn't load your calendar";
        QTest::newRow("loaded") << S::loaded << true << 2 << "event" << "";
        QTest::newRow("reloading keeps the event") << S::loading << true << 2 << "event" << "";
        QTest::newRow("loaded, none") << S::loaded << false << 2 << "empty" << "Nothing coming up";
        QTest::newRow("none visible, loading") << S::loading << true << 0 << "loading" << "Loading your schedule…";
        QTest::newRow("none visible, loaded") << S::loaded << true << 0 << "empty" << "Nothing coming up";
    }

    void cardContent()
    {
        QFETCH(OltoUpcomingLoadState, state);
        QFETCH(bool, hasEvents);
        QFETCH(int, maximumVisibleEvents);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Rig rig(true, maximumVisibleEvents);
        QVERIFY(rig.env.isReady);
        rig.connectCalendar(hasEvents ? fourEvents() : QJsonArray{});
        std::optional<test::Started<void>> held;
        if (state != OltoUpcomingLoadState::idle) {
            rig.load();
            if (state == OltoUpcomingLoadState::notConnected)
                rig.env.backend.setCalendarEventsReply(jsonReply(409, "{}"));
            else if (state == OltoUpcomingLoadState::failed)
                rig.env.backend.setCalendarEventsReply(jsonReply(500, "{}"));
            else if (state == OltoUpcomingLoadState::loading)
                rig.env.backend.setCalendarEventsReply(heldReply());
            if (state == OltoUpcomingLoadState::loading) {
                held.emplace(rig.loader->load(8));
                QVERIFY(QTest::qWaitFor([&] { return rig.requests() == 2; }, test::realTimeBound(5000)));
            } else if (state != OltoUpcomingLoadState::loaded) {
                rig.load();
            }
        }
        QCOMPARE(rig.loader->state(), state);
        QCOMPARE(rig.card->contentKind(), kind);
        QCOMPARE(rig.card->messageText(), text);
        if (kind == "event") {
            QCOMPARE(rig.card->eventSummary(), "Design review");
            QCOMPARE(rig.card->eventDetail(), "Tomorrow · 9:00 AM · Room 4 · +3 more");
        } else {
            QVERIFY(rig.card->eventSummary().isEmpty() && rig.card->eventDetail().isEmpty());
        }
    }

    void theTileShowsToday()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        QCOMPARE(rig.card->monthText(), "JUN");
        QCOMPARE(rig.card->dayText(), "3");
        m_time->clock.setSecondsSinceEpoch(kNow + 40 * 86400.0);
        QCOMPARE(rig.card->monthText(), "JUL");
        QCOMPARE(rig.card->dayText(), "13");
    }

    void oneEventHasNoMoreSuffix()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.connectCalendar({calendarEvent("Holiday", "2026-06-03", true, "Home")});
        rig.load();
        QCOMPARE(rig.card->eventDetail(), "All day · Home");
        rig.env.backend.setCalendarEvents({calendarEvent("Holiday", "2026-06-03", true), calendarEvent("Dinner", "2026-06-03T23:00:00Z")});
        rig.load();
        QCOMPARE(rig.card->eventDetail(), "All day · +1 more");
    }

    // Coming on screen loads; the panel's animate-in loads again, once however often it is
    // posted while a load runs; leaving cancels the load the card started, which then fails.
    void theCardLoadsWhenShown()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.connectCalendar(fourEvents());
        rig.env.backend.setCalendarEventsReply(heldReply());
        rig.card->appeared();
        QVERIFY(QTest::qWaitFor([&] { return rig.loader->state() == OltoUpcomingLoadState::loading; }, test::realTimeBound(5000)));
        QVERIFY(QTest::qWaitFor([&] { return rig.requests() == 1; }, test::realTimeBound(5000)));
        AppBus::shared().postPanelAnimateIn();
        AppBus::shared().postPanelAnimateIn();
        QTest::qWait(50);
        QCOMPARE(rig.requests(), 1);
        rig.card->disappeared();
        QVERIFY(QTest::qWaitFor([&] { return rig.loader->state() == OltoUpcomingLoadState::failed; }, test::realTimeBound(5000)));

        rig.env.backend.setCalendarEventsReply(std::nullopt);
        AppBus::shared().postPanelAnimateIn();
        QVERIFY(QTest::qWaitFor([&] { return rig.loader->state() == OltoUpcomingLoadState::loaded; }, test::realTimeBound(5000)));
        QCOMPARE(rig.requests(), 2);
        // Two in a row: the second finds the first under way.
        AppBus::shared().postPanelAnimateIn();
        AppBus::shared().postPanelAnimateIn();
        QVERIFY(QTest::qWaitFor([&] { return rig.requests() == 3 && rig.loader->state() == OltoUpcomingLoadState::loaded; }, test::realTimeBound(5000)));
        QTest::qWait(50);
        QCOMPARE(rig.requests(), 3);
    }

    void everyStateChangeAsksThePanelToFit()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        QSignalSpy resizes(&AppBus::shared(), &AppBus::oltoPanelResize);
        QSignalSpy states(rig.loader.get(), &OltoUpcomingEventsLoader::stateChanged);
        rig.load(); // idle → loading → notConnected
        rig.connectCalendar(fourEvents());
        rig.load(); // → loading → loaded
        rig.load(); // → loading → loaded
        rig.env.backend.setCalendarEventsReply(jsonReply(500, "{}"));
        rig.load(); // → loading → failed
        QCOMPARE(states.size(), 8);
        QCOMPARE(resizes.size(), 8);
        rig.card.reset();
        rig.load();
        QCOMPARE(resizes.size(), 8); // a card that is gone asks nothing
    }

    void connectOpensTheConnectionsPage()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.load();
        QCOMPARE(rig.card->contentKind(), "connect");
        test::ViewTestHarness view(&KnowledgeQml::prepareEngine);
        QVERIFY2(view.load(hostUrl(), {{"viewModel", QVariant::fromValue(rig.card.get())}}), qPrintable(view.errors()));
        view.settle();
        QVERIFY(view.click("upcomingConnectButton"));
        QCOMPARE(rig.connectionsOpened, 1);
        QVERIFY(!view.find("upcomingMessage")->isVisible());
        QVERIFY(view.find("upcomingConnectChevron")->isVisible());
        // A button to a screen reader, with one Press, and to the keyboard.
        const test::AccessibleFacts button = test::accessibleFactsOf(view.window(), "upcomingConnectButton");
        QCOMPARE(button.role, QString("Button"));
        QCOMPARE(button.name, QString("Connect Google Calendar"));
        QCOMPARE(button.actions.count("Press"), 1);
        QVERIFY(view.find("upcomingConnectButton")->activeFocusOnTab());
        view.find("upcomingConnectButton")->forceActiveFocus(Qt::TabFocusReason);
        view.pressKey(Qt::Key_Return);
        QCOMPARE(rig.connectionsOpened, 2);
    }

    // A picture of every state the card shows.
    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("connect") << "connect";
        QTest::newRow("failed") << "failed";
        QTest::newRow("event") << "event";
        QTest::newRow("loading") << "loading";
        QTest::newRow("empty") << "empty";
    }

    void pictures()
    {
        QFETCH(QString, name);
        Rig rig;
        QVERIFY(rig.env.isReady);
        if (name == "event" || name == "failed")
            rig.connectCalendar(fourEvents());
        else if (name == "empty")
            rig.connectCalendar({});
        else if (name == "loading")
            rig.env.backend.setCalendarEventsReply(heldReply());
        test::ViewTestHarness view(&KnowledgeQml::prepareEngine);
        QVERIFY2(view.load(hostUrl(), {{"viewModel", QVariant::fromValue(rig.card.get())}}), qPrintable(view.errors()));
        // The view came on screen: that load is the card's own.
        QVERIFY(QTest::qWaitFor([&] { return rig.requests() == 1; }, test::realTimeBound(5000)));
        if (name != "loading")
            QVERIFY(QTest::qWaitFor([&] { return rig.loader->state() != OltoUpcomingLoadState::loading; }, test::realTimeBound(5000)));
        if (name == "failed") {
            rig.env.backend.setCalendarEventsReply(jsonReply(500, "{}"));
            runSync(rig.loader->load(8));
        }
        view.settle(100);
        QCOMPARE(rig.card->contentKind(), name);
        const QString shownText = name == "event" ? view.find("upcomingEventSummary")->property("text").toString()
                                  : name == "connect" ? view.find("upcomingConnectText")->property("text").toString()
                                                      : view.find("upcomingMessage")->property("text").toString();
        QCOMPARE(shownText, name == "event" ? QString("Design review") : rig.card->messageText());
        if (name == "event")
            QCOMPARE(view.find("upcomingEventDetail")->property("text").toString(), "Tomorrow · 9:00 AM · Room 4 · +3 more");
        QCOMPARE(view.find("upcomingMonth")->property("text").toString(), "JUN");
        QCOMPARE(view.find("upcomingDay")->property("text").toString(), "3");

        const QImage image = view.grab();
        // The tile's gradient: purple at its top-left, pink at its bottom-right.
        QQuickItem *tile = view.find("upcomingDateTile");
        const QPointF topLeft = tile->mapToScene(QPointF(4, 6));
        const QPointF bottomRight = tile->mapToScene(QPointF(40, 38));
        const QColor a = image.pixelColor(topLeft.toPoint());
        const QColor b = image.pixelColor(bottomRight.toPoint());
        QVERIFY2(a.blue() > a.green() && a.red() < b.red() && b.blue() < a.blue(), qPrintable(a.name() + " " + b.name()));
        QVERIFY(!view.savePng("upcoming-events-card-" + name).isEmpty());
    }

    // Connecting the calendar from the manager, then the card loading from the same backend.
    void endToEnd()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        rig.env.backend.setCalendarEvents(fourEvents());
        OltoIntegrationsManager integrations(rig.env.backend.baseUrl().toString(), rig.auth.get());
        test::FakeUrlOpener opener;
        opener.onOpen = [&rig](const QUrl &url) {
            if (url == QUrl(LocalBackend::oauthSignInUrl("google")))
                rig.env.backend.completeSignIn("google");
        };
        rig.load();
        QCOMPARE(rig.card->contentKind(), "connect");

        test::Started<void> connect(integrations.connect("google", "/oauth/google/start"));
        QVERIFY(QTest::qWaitFor([&] { return !opener.openedUrls.isEmpty(); }, test::realTimeBound(5000)));
        m_time->clock.advance(OltoIntegrationsManager::connectionPollSeconds);
        QVERIFY(connect.waitDone());
        QVERIFY(integrations.connectedProviders().contains("google"));
        QVERIFY(!integrations.connectingProvider());

        test::ViewTestHarness view(&KnowledgeQml::prepareEngine);
        QVERIFY2(view.load(hostUrl(), {{"viewModel", QVariant::fromValue(rig.card.get())}}), qPrintable(view.errors()));
        QVERIFY(QTest::qWaitFor([&] { return rig.loader->state() == OltoUpcomingLoadState::loaded; }, test::realTimeBound(5000)));
        view.settle();
        QCOMPARE(view.find("upcomingEventSummary")->property("text").toString(), "Design review");
        QCOMPARE(view.find("upcomingEventDetail")->property("text").toString(), "Tomorrow · 9:00 AM · Room 4 · +3 more");
        QVERIFY(view.find("upcomingEventDetail")->isVisible());
    }

private:
    static LocalBackend::ScriptedReply heldReply()
    {
        LocalBackend::ScriptedReply reply = jsonReply(200, QByteArray());
        reply.keepsOpen = true;
        return reply;
    }
    static QUrl hostUrl()
    {
        return QUrl::fromLocalFile(qEnvironmentVariable("OLTO_SOURCE_DIR") + "/tests/knowledge/UpcomingEventsCardHost.qml");
    }
};

QTEST_MAIN(TestOltoUpcomingEvents)
#include "tst_oltoupcomingevents.moc"
