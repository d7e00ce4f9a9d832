#include "agent/AgentToolInput.h"

#include <QJsonArray>
#include <QTest>
#include <cmath>
#include <limits>

using namespace olto;

namespace {
// Test columns hold "absent" as an invalid QVariant.
QVariant orAbsent(const auto &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace

class TestAgentToolInput : public QObject {
    Q_OBJECT
private slots:
    void readersTakeOnlyTheirOwnKind_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("nonEmpty");
        QTest::addColumn<QVariant>("trimmed");
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QVariant>("whole");
        const QVariant none;
        QTest::newRow("string") << QJsonValue(" ls -la\n") << QVariant(" ls -la\n") << QVariant(" ls -la\n")
                                << QVariant("ls -la") << none << none;
        QTest::newRow("digits as string") << QJsonValue("42") << QVariant("42") << QVariant("42") << QVariant("42")
                                          << none << none;
        QTest::newRow("empty string") << QJsonValue("") << QVariant("") << none << none << none << none;
        QTest::newRow("blanks and line breaks")
            << QJsonValue(" \t\n ") << QVariant(" \t\n ") << QVariant(" \t\n ") << none << none << none;
        QTest::newRow("number") << QJsonValue(2.5) << none << none << none << QVariant(2.5) << none;
        QTest::newRow("integral double") << QJsonValue(7.0) << none << none << none << QVariant(7.0) << QVariant(7);
        QTest::newRow("negative whole") << QJsonValue(-3) << none << none << none << QVariant(-3.0) << QVariant(-3);
        QTest::newRow("just past int") << QJsonValue(2147483648.0) << none << none << none
                                       << QVariant(2147483648.0) << none;
        QTest::newRow("1e300") << QJsonValue(1e300) << none << none << none << QVariant(1e300) << none;
        QTest::newRow("true") << QJsonValue(true) << none << none << none << none << none;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << none << none << none << none << none;
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << none << none << none << none << none;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << none << none << none << none << none;
    }

    void readersTakeOnlyTheirOwnKind()
    {
        QFETCH(QJsonValue, value);
        QJsonObject input{{"other", "x"}};
        if (!value.isUndefined())
            input.insert("p", value);
        QTEST(orAbsent(AgentToolInput::text(input, u"p")), "text");
        QTEST(orAbsent(AgentToolInput::nonEmptyText(input, u"p")), "nonEmpty");
        QTEST(orAbsent(AgentToolInput::trimmedText(input, u"p")), "trimmed");
        QTEST(orAbsent(AgentToolInput::number(input, u"p")), "number");
        QTEST(orAbsent(AgentToolInput::wholeNumber(input, u"p")), "whole");
    }

    void truncatedTextNeverFails_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fraction dropped") << 100.7 << "100";
        QTest::newRow("toward zero") << -2.9 << "-2";
        QTest::newRow("small negative") << -0.5 << "0";
        QTest::newRow("whole") << 784.0 << "784";
        QTest::newRow("past 64 bits") << 1e20 << "100000000000000000000";
        QTest::newRow("not a number") << std::nan("") << "nan";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf";
    }

    void truncatedTextNeverFails()
    {
        QFETCH(double, value);
        QTEST(AgentToolInput::truncatedText(value), "text");
    }

    void missingParameterTexts_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("text");
        QTest::newRow("bash") << "bash" << "Missing required 'command' parameter.";
        QTest::newRow("read_file") << "read_file" << "Missing 'path' parameter.";
        QTest::newRow("write_file") << "write_file" << "Missing 'path' or 'content' parameter.";
        QTest::newRow("web_search") << "web_search" << "No search query provided.";
        QTest::newRow("spotify_play") << "spotify_play" << "Missing 'query' parameter.";
        QTest::newRow("create event")
            << "google_calendar_create_event"
            << "Missing required fields: summary, startDateTime, endDateTime (ISO 8601 with timezone offset).";
        QTest::newRow("delete event") << "google_calendar_delete_event"
                                      << "Missing required field: eventId (get it from google_calendar_list_events).";
        QTest::newRow("create issue") << "github_create_issue" << "Missing required fields: owner, repo, title.";
        QTest::newRow("no required parameter") << "google_calendar_list_events" << "";
        QTest::newRow("other letter case") << "Bash" << "";
    }

    void missingParameterTexts()
    {
        QFETCH(QString, tool);
        QTEST(AgentToolInput::missingParameterText(tool), "text");
    }
};

QTEST_GUILESS_MAIN(TestAgentToolInput)
#include "tst_agenttoolinput.moc"
