#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <memory>

using namespace localbackend;

class TestAnalyticsRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalBackend> m_backend;
    QNetworkAccessManager m_nam;

    std::pair<int, QByteArray> post(const QString &path, const QByteArray &body)
    {
        QNetworkRequest request(QUrl(m_backend->baseUrl().toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(m_nam.post(request, body));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, olto::test::realTimeBound(10000)))
            return {-1, {}};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
    }

    void cleanup() { m_backend.reset(); }

    void capture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply"); // exact plain-text error, or empty for success
        QTest::addColumn<int>("recorded");

        const QByteArray one = R"({"api_key":"phc_k","event":"app_opened","distinct_id":"u1","properties":{"a":1}})";
        QTest::newRow("single on /i/v0/e/") << "/i/v0/e/" << one << 200 << QByteArray() << 1;
        QTest::newRow("single on /capture/") << "/capture/" << one << 200 << QByteArray() << 1;
        QTest::newRow("without trailing slash") << "/capture" << one << 200 << QByteArray() << 1;
        QTest::newRow("distinct id in properties")
            << "/i/v0/e" << QByteArray(R"({"api_key":"phc_k","event":"e","properties":{"distinct_id":"u"}})") << 200
            << QByteArray() << 1;
        QTest::newRow("key as token") << "/capture/" << QByteArray(R"({"token":"phc_k","event":"e","distinct_id":"u"})")
                                      << 200 << QByteArray() << 1;
        QTest::newRow("key as $token")
            << "/capture/" << QByteArray(R"({"$token":"phc_k","event":"e","distinct_id":"u"})") << 200 << QByteArray()
            << 1;
        QTest::newRow("numeric distinct id counts")
            << "/capture/" << QByteArray(R"({"api_key":"phc_k","event":"e","distinct_id":42})") << 200 << QByteArray()
            << 1;
        QTest::newRow("no key") << "/i/v0/e/" << QByteArray(R"({"event":"e","distinct_id":"u"})") << 401
                                << QByteArray("event submitted without an api_key") << 0;
        QTest::newRow("empty key") << "/i/v0/e/" << QByteArray(R"({"api_key":"","event":"e","distinct_id":"u"})")
                                   << 401 << QByteArray("event submitted without an api_key") << 0;
        QTest::newRow("no event name") << "/i/v0/e/" << QByteArray(R"({"api_key":"phc_k","distinct_id":"u"})") << 400
                                       << QByteArray("event submitted without a name") << 0;
        QTest::newRow("no distinct id") << "/i/v0/e/" << QByteArray(R"({"api_key":"phc_k","event":"e"})") << 400
                                        << QByteArray("event submitted without a distinct_id") << 0;
        QTest::newRow("null distinct id")
            << "/i/v0/e/" << QByteArray(R"({"api_key":"phc_k","event":"e","distinct_id":null})") << 400
            << QByteArray("event submitted without a distinct_id") << 0;
        QTest::newRow("empty distinct id")
            << "/i/v0/e/" << QByteArray(R"({"api_key":"phc_k","event":"e","distinct_id":""})") << 400
            << QByteArray("event submitted without a distinct_id") << 0;
        QTest::newRow("not json") << "/capture/" << QByteArray("{oops") << 400
                                  << QByteArray("failed to parse request: body is not a JSON object") << 0;
        QTest::newRow("a json array") << "/capture/" << QByteArray("[]") << 400
                                      << QByteArray("failed to parse request: body is not a JSON object") << 0;

        QTest::newRow("batch") << "/batch/"
                               << QByteArray(R"({"api_key":"phc_k","historical_migration":false,"batch":[)"
                                             R"({"event":"a","properties":{"distinct_id":"u"}},)"
                                             R"({"event":"b","distinct_id":"u","timestamp":"2020-08-16T09:03:11.913767"}]})")
                               << 200 << QByteArray() << 2;
        QTest::newRow("batch with key on the items")
            << "/batch" << QByteArray(R"({"batch":[{"api_key":"phc_k","event":"a","distinct_id":"u"}]})") << 200
            << QByteArray() << 1;
        QTest::newRow("empty batch") << "/batch/" << QByteArray(R"({"api_key":"phc_k","batch":[]})") << 400
                                     << QByteArray("request holds no event") << 0;
        QTest::newRow("batch without key")
            << "/batch/" << QByteArray(R"({"batch":[{"event":"a","distinct_id":"u"}]})") << 401
            << QByteArray("event submitted without an api_key") << 0;
        QTest::newRow("batch with two keys")
            << "/batch/"
            << QByteArray(R"({"api_key":"phc_k","batch":[{"event":"a","distinct_id":"u","api_key":"phc_other"}]})")
            << 401 << QByteArray("batch submitted with inconsistent api_key values") << 0;
        QTest::newRow("one bad item rejects the batch")
            << "/batch/" << QByteArray(R"({"api_key":"phc_k","batch":[{"event":"a","distinct_id":"u"},{"event":"b"}]})")
            << 400 << QByteArray("event submitted without a distinct_id") << 0;
    }

    void capture()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, recorded);
        const auto [actualStatus, actualBody] = post(path, body);
        QCOMPARE(actualStatus, status);
        if (status == 200)
            QCOMPARE(QJsonDocument::fromJson(actualBody).object(), (QJsonObject{{"status", 1}}));
        else
            QCOMPARE(actualBody, reply);
        QCOMPARE(m_backend->analyticsEvents().size(), recorded);
        for (const auto &event : m_backend->analyticsEvents())
            QCOMPARE(event["api_key"].toString(), QStringLiteral("phc_k"));
        QCOMPARE(m_backend->http().requestsTo(path).size(), 1);
    }

    void eventsAreRecordedInOrderAsSent()
    {
        post("/i/v0/e/", R"({"api_key":"phc_k","event":"first","distinct_id":"u","properties":{"x":"✨"}})");
        post("/batch/", R"({"api_key":"phc_k","batch":[{"event":"second","distinct_id":"u"},{"event":"third","distinct_id":"u"}]})");
        const auto events = m_backend->analyticsEvents();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0]["event"].toString(), QStringLiteral("first"));
        QCOMPARE(events[0]["properties"].toObject()["x"].toString(), QStringLiteral("✨"));
        QCOMPARE(events[1]["event"].toString(), QStringLiteral("second"));
        QCOMPARE(events[2]["event"].toString(), QStringLiteral("third"));
    }

    void getIsNotCapture()
    {
        std::unique_ptr<QNetworkReply> reply(m_nam.get(QNetworkRequest(QUrl(m_backend->baseUrl().toString() + "/capture/"))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }

    void infoIniPointsAtTheBackend()
    {
        const QString ini = m_backend->infoIni();
        QVERIFY(ini.contains("OltoAnalyticsHost = " + m_backend->baseUrl().toString() + "\n"));
        QVERIFY(ini.contains("OltoAnalyticsProjectKey = " + LocalBackend::analyticsProjectKey() + "\n"));
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsRoutes)
#include "tst_analyticsroutes.moc"
