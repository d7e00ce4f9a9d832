#include "agent/OltoAgentToolDefinitions.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <functional>

using namespace olto;
namespace defs = olto::OltoAgentToolDefinitions;

namespace {

using Builder = std::function<QJsonObject()>;

QJsonObject goldenDefinition(const QString &name)
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/agent/golden/tools/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList names(const QList<QJsonObject> &definitions)
{
    QStringList result;
    for (const QJsonObject &definition : definitions)
        result.append(definition.value("name").toString());
    return result;
}

// Every description of a definition with where it sits, the tool's own first.
QList<QPair<QString, QString>> descriptions(const QJsonObject &definition)
{
    QList<QPair<QString, QString>> result{{QStringLiteral("description"), definition.value("description").toString()}};
    const QJsonObject properties = definition.value("input_schema").toObject().value("properties").toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it)
        result.append({it.key(), it.value().toObject().value("description").toString()});
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Builder)

class TestOltoAgentToolDefinitions : public QObject {
    Q_OBJECT
private slots:
    void definitionMatchesItsGoldenFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Builder>("builder");
        QTest::newRow("bash") << "bash" << Builder(defs::bashToolDefinition);
        QTest::newRow("read_file") << "read_file" << Builder(defs::readFileToolDefinition);
        QTest::newRow("write_file") << "write_file" << Builder(defs::writeFileToolDefinition);
        QTest::newRow("computer") << "computer" << Builder(defs::computerToolDefinition);
        QTest::newRow("get_ui") << "get_ui" << Builder(defs::getUIToolDefinition);
        QTest::newRow("ax_click") << "ax_click" << Builder(defs::axClickToolDefinition);
        QTest::newRow("ax_type") << "ax_type" << Builder(defs::axTypeToolDefinition);
        QTest::newRow("request_user_step") << "request_user_step" << Builder(defs::requestUserStepToolDefinition);
        QTest::newRow("web_search") << "web_search" << Builder(defs::webSearchToolDefinition);
        QTest::newRow("spotify_play") << "spotify_play" << Builder(defs::spotifyPlayToolDefinition);
        QTest::newRow("google_calendar_list_events")
            << "google_calendar_list_events" << Builder(defs::googleCalendarListEventsToolDefinition);
        QTest::newRow("google_calendar_create_event")
            << "google_calendar_create_event" << Builder(defs::googleCalendarCreateEventToolDefinition);
        QTest::newRow("google_calendar_delete_event")
            << "google_calendar_delete_event" << Builder(defs::googleCalendarDeleteEventToolDefinition);
        QTest::newRow("github_list_issues") << "github_list_issues" << Builder(defs::githubListIssuesToolDefinition);
        QTest::newRow("github_list_pull_requests")
            << "github_list_pull_requests" << Builder(defs::githubListPullRequestsToolDefinition);
        QTest::newRow("github_create_issue") << "github_create_issue" << Builder(defs::githubCreateIssueToolDefinition);
        QTest::newRow("take_screenshot") << "take_screenshot" << Builder(defs::takeScreenshotToolDefinition);
    }

    void definitionMatchesItsGoldenFile()
    {
        QFETCH(QString, name);
        QFETCH(Builder, builder);
        const QJsonObject golden = goldenDefinition(name);
        QVERIFY2(!golden.isEmpty(), "golden file missing or unreadable");
        const QJsonObject built = builder();

        // Descriptions are prompts: compared byte for byte first, so a difference shows where it is.
        const auto expected = descriptions(golden);
        const auto actual = descriptions(built);
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(actual[i].first, expected[i].first);
            QCOMPARE(actual[i].second.toUtf8(), expected[i].second.toUtf8());
        }
        // Then the whole object, with key order free.
        QCOMPARE(QJsonDocument(built).toJson(QJsonDocument::Compact), QJsonDocument(golden).toJson(QJsonDocument::Compact));
        QCOMPARE(built.keys(), (QStringList{"description", "input_schema", "name"}));

        // A fresh object on every call: changing one copy leaves the next untouched.
        QJsonObject changed = builder();
        changed.insert("name", "changed");
        QCOMPARE(builder(), golden);
    }

    void agentTaskListHoldsTheSixteenToolsInOrder()
    {
        const QList<QJsonObject> list = defs::agentTaskToolDefinitions();
        QCOMPARE(names(list),
                 (QStringList{"bash", "read_file", "write_file", "computer", "get_ui", "ax_click", "ax_type",
                              "request_user_step", "web_search", "spotify_play", "google_calendar_list_events",
                              "google_calendar_create_event", "google_calendar_delete_event", "github_list_issues",
                              "github_list_pull_requests", "github_create_issue"}));
        for (const QJsonObject &definition : list)
            QCOMPARE(definition, goldenDefinition(definition.value("name").toString()));
    }

    void walkthroughListHoldsThreeToolsInOrder()
    {
        const QList<QJsonObject> list = defs::walkthroughToolDefinitions();
        QCOMPARE(names(list), (QStringList{"take_screenshot", "get_ui", "request_user_step"}));
        for (const QJsonObject &definition : list)
            QCOMPARE(definition, goldenDefinition(definition.value("name").toString()));
    }

    void schemasWithoutRequiredParameters()
    {
        for (const QJsonObject &definition :
             {defs::githubListIssuesToolDefinition(), defs::githubListPullRequestsToolDefinition()}) {
            const QJsonObject schema = definition.value("input_schema").toObject();
            QVERIFY(schema.value("properties").isObject());
            QVERIFY(schema.value("properties").toObject().isEmpty());
            QVERIFY(schema.value("required").isArray());
            QVERIFY(schema.value("required").toArray().isEmpty());
        }
        const QJsonObject calendar = defs::googleCalendarListEventsToolDefinition().value("input_schema").toObject();
        QCOMPARE(calendar.value("properties").toObject().keys(),
                 (QStringList{"maxResults", "query", "timeMax", "timeMin"}));
        QCOMPARE(calendar.value("required").toArray(), QJsonArray());

        const QJsonObject screenshot = defs::takeScreenshotToolDefinition().value("input_schema").toObject();
        QCOMPARE(screenshot.keys(), (QStringList{"properties", "type"}));
    }

    void descriptionsNameNoOtherPlatform()
    {
        // The wording speaks of this computer and its keyboard; catches a replacement missed in
        // any description, the tool's own or a parameter's.
        QList<QJsonObject> all = defs::agentTaskToolDefinitions();
        all.append(defs::takeScreenshotToolDefinition());
        for (const QJsonObject &definition : all) {
            for (const auto &[where, text] : descriptions(definition)) {
                for (const char *word : {"Mac", "macOS", "cmd+", "ctrl+option", "brew", "AXPress", "/Users/"}) {
                    QVERIFY2(!text.contains(QLatin1String(word)),
                             qPrintable(definition.value("name").toString() + " " + where + ": " + word));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestOltoAgentToolDefinitions)
#include "tst_oltoagenttooldefinitions.moc"
