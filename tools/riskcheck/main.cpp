#include "agent/riskcheck/CommandRiskRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdio>
#include <iostream>
#include <string>

// One JSON string per input line → one output line: the reason as a JSON string, or null. A line
// that is not a JSON string gives null and a message on stderr, and the exit status is 2.
int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    long lineNumber = 0;
    bool sawBadLine = false;
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        QByteArray wrapped = "[" + QByteArray::fromStdString(line) + "]";
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
        const QJsonArray array = document.array();
        if (error.error != QJsonParseError::NoError || array.size() != 1 || !array.first().isString()) {
            std::cerr << "riskcheck: line " << lineNumber << " is not a JSON string\n";
            sawBadLine = true;
            std::cout << "null\n";
            continue;
        }
        const std::optional<QString> reason = olto::commandRiskReason(array.first().toString());
        if (!reason) {
            std::cout << "null\n";
            continue;
        }
        const QByteArray json = QJsonDocument(QJsonArray{*reason}).toJson(QJsonDocument::Compact);
        std::cout << json.mid(1, json.size() - 2).toStdString() << '\n';
    }
    std::cout.flush();
    return sawBadLine ? 2 : 0;
}
