#include "core/Base64Json.h"
#include "core/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using namespace olto;

class tst_CompactJson : public QObject {
    Q_OBJECT
private slots:
    // Every value is written as Qt writes it: as a member (key and value), in a list, and nested.
    void writesWhatQtWrites_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("plain text") << QJsonValue(QStringLiteral("Screenshot 1568x980."));
        QTest::newRow("empty text") << QJsonValue(QString());
        QTest::newRow("quote and backslash") << QJsonValue(QStringLiteral("say \"hi\" \\ C:\\path"));
        QTest::newRow("control characters")
            << QJsonValue(QString::fromUtf8("tab\tline\nreturn\rfeed\fback\bbell\x07unit\x1f"));
        QTest::newRow("delete character") << QJsonValue(QStringLiteral("a\x7f" "b"));
        QTest::newRow("accents and emoji") << QJsonValue(QStringLiteral(u"déjà vu 🤖"));
        QTest::newRow("question mark") << QJsonValue(QStringLiteral("What is this?"));
        QTest::newRow("lone surrogate") << QJsonValue(QString(QChar(0xd800)) + QStringLiteral("x"));
        QTest::newRow("lone surrogate in a long text")
            << QJsonValue(QString(200, QLatin1Char('a')) + QChar(0xdbff) + QString(200, QLatin1Char('b')));
        QTest::newRow("lone surrogate beside text kept as bytes")
            << QJsonValue(QJsonArray{QString(QChar(0xdfff)), base64JsonValue(QByteArray(300, 'x'))});
        QTest::newRow("text kept as bytes") << base64JsonValue(QByteArray(3000, '\xfe'));
        QTest::newRow("long text with one quote at the end")
            << QJsonValue(QString(100000, QLatin1Char('a')) + QLatin1Char('"'));
        QTest::newRow("integer") << QJsonValue(16384);
        QTest::newRow("negative integer") << QJsonValue(qint64(-9007199254740993LL));
        QTest::newRow("largest integer") << QJsonValue(std::numeric_limits<qint64>::max());
        QTest::newRow("fraction") << QJsonValue(0.1);
        QTest::newRow("whole double") << QJsonValue(3.0);
        QTest::newRow("huge double") << QJsonValue(1e300);
        QTest::newRow("negative zero") << QJsonValue(-0.0);
        QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity());
        QTest::newRow("not a number") << QJsonValue(std::nan(""));
        QTest::newRow("true") << QJsonValue(true);
        QTest::newRow("false") << QJsonValue(false);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("empty object") << QJsonValue(QJsonObject());
        QTest::newRow("empty list") << QJsonValue(QJsonArray());
        QTest::newRow("keys in need of escapes")
            << QJsonValue(QJsonObject{{QStringLiteral("a\"b"), 1}, {QStringLiteral(u"é"), 2}, {QString(), 3}});
        QTest::newRow("a tool result")
            << QJsonValue(QJsonObject{
                   {"type", "tool_result"},
                   {"content", QJsonArray{QJsonObject{{"type", "image"},
                                                      {"source", QJsonObject{{"data", base64JsonValue(QByteArray(400000, '\x9c'))},
                                                                             {"media_type", "image/jpeg"}}}},
                                          QJsonObject{{"type", "text"}, {"text", "Window: Files\n\tButton \"Open\""}}}},
                   {"is_error", false},
                   {"tool_use_id", "toolu_01"}});
        QTest::newRow("nested")
            << QJsonValue(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "hi\n"}},
                                                              QJsonArray{}, QJsonValue::Null, 2.5}},
                                      {"role", "user"}});
    }
    void writesWhatQtWrites()
    {
        QFETCH(QJsonValue, value);
        const QList<QJsonObject> objects{
            QJsonObject{{"value", value}},
            QJsonObject{{"list", QJsonArray{value, value}}, {"x", 1}},
            QJsonObject{{"outer", QJsonObject{{"inner", value}, {"z", QJsonArray{value}}}}},
        };
        for (const QJsonObject &object : objects)
            QCOMPARE(compactJson(object), QJsonDocument(object).toJson(QJsonDocument::Compact));

        // Appended after what the buffer already holds, which stays as it was.
        QByteArray out("prefix,");
        appendCompactJson(out, value);
        const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        QCOMPARE(out, "prefix," + list.sliced(1, list.size() - 2));
    }
};

QTEST_GUILESS_MAIN(tst_CompactJson)
#include "tst_compactjson.moc"
