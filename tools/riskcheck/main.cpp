#include "agent/CommandWall.h"
#include "agent/OltoShellTool.h"
#include "agent/OutputSecrets.h"
#include "agent/riskcheck/CommandRiskRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

// The input, one JSON string a line. A line that is not one is answered "null" here, with a
// message on stderr, and makes the exit status 2.
class CommandLines {
public:
    // The next command; none at the end of the input.
    std::optional<QString> next()
    {
        std::string line;
        while (std::getline(std::cin, line)) {
            ++m_lineNumber;
            QByteArray wrapped = "[" + QByteArray::fromStdString(line) + "]";
            QJsonParseError error;
            const QJsonArray array = QJsonDocument::fromJson(wrapped, &error).array();
            if (error.error == QJsonParseError::NoError && array.size() == 1 && array.first().isString())
                return array.first().toString();
            std::cerr << "riskcheck: line " << m_lineNumber << " is not a JSON string\n";
            m_sawBadLine = true;
            std::cout << "null\n";
        }
        return std::nullopt;
    }
    long lineNumber() const { return m_lineNumber; }
    int exitStatus() const { return m_sawBadLine ? 2 : 0; }

private:
    long m_lineNumber = 0;
    bool m_sawBadLine = false;
};

// A JSON value as its compact text.
std::string jsonText(const QJsonValue &value)
{
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2).toStdString();
}

// --run: each command as the agent would run it, one after another as the commands of one task,
// in the working folder and $HOME the program was started with.
QCoro::Task<int> runAll()
{
    olto::OltoShellTool shell;
    shell.setWorkingDirectory(QDir::currentPath());
    auto wall = std::make_shared<olto::CommandWall>();
    wall->beginTask();
    CommandLines lines;
    static const QRegularExpression exitLine(QStringLiteral("^Exit code: (-?[0-9]+)\n"));
    while (const std::optional<QString> command = lines.next()) {
        // The agent's own decision: judged once, and the contained run held to that plan.
        const std::optional<QString> reason = wall->decide(*command);
        QJsonValue exitStatus;
        QJsonValue output;
        if (!reason) {
            olto::AgentParsedToolCall call;
            call.toolUseID = QStringLiteral("run-") + QString::number(lines.lineNumber());
            call.toolName = QStringLiteral("bash");
            call.inputJSON = QJsonObject{{QStringLiteral("command"), *command}};
            const olto::AgentToolExecutionResult ran = co_await shell.executeContained(call, wall);
            const QRegularExpressionMatch exit = exitLine.match(ran.textContent);
            if (exit.hasMatch())
                exitStatus = exit.captured(1).toInt();
            // Before the user is asked, the model has the output with what looks like a secret
            // withheld.
            output = olto::OutputSecrets::withheld(ran.textContent).value_or(ran.textContent);
        }
        // In this order, as the harm tests and people read it.
        std::cout << "{\"reason\": " << jsonText(reason ? QJsonValue(*reason) : QJsonValue())
                  << ", \"ran\": " << (reason ? "false" : "true") << ", \"exit\": " << jsonText(exitStatus)
                  << ", \"output\": " << jsonText(output) << "}\n";
        std::cout.flush();
    }
    // Its status is the program's: the loop ends with it.
    QCoreApplication::exit(lines.exitStatus());
    co_return lines.exitStatus();
}

} // namespace

// One JSON string per input line → one output line: the reason as a JSON string, or null. A line
// that is not a JSON string gives null and a message on stderr, and the exit status is 2.
//
// With --run, each command that would not ask is also run, contained as the agent runs it, and
// the line is an object: {"reason": <the reason or null>, "ran": <true or false>, "exit": <the exit
// status or null>, "output": <what the model would get, or null>}.
int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    if (argc > 1 && std::string(argv[1]) == "--run") {
        QCoreApplication app(argc, argv);
        std::optional<QCoro::Task<int>> run;
        // Started from the loop, so its end can always leave it.
        QTimer::singleShot(0, &app, [&run] { run = runAll(); });
        return app.exec();
    }
    CommandLines lines;
    while (const std::optional<QString> command = lines.next()) {
        const std::optional<QString> reason = olto::commandRiskReason(*command);
        std::cout << jsonText(reason ? QJsonValue(*reason) : QJsonValue()) << '\n';
    }
    std::cout.flush();
    return lines.exitStatus();
}
