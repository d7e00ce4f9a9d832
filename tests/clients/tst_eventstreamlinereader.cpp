#include "clients/AgentTurnParser.h"
#include "clients/EventStreamLineReader.h"
#include "localbackend/LocalBackend.h"

#include <QJsonDocument>
#include <QTest>

using namespace olto;

namespace {

struct Parsed {
    QList<QByteArray> lines;
    bool hasOverflowed = false;
};

// Feeds `bytes` cut at `cuts` (ascending positions) and collects every line.
Parsed readLines(const QByteArray &bytes, const QList<qsizetype> &cuts, qsizetype maxLine = EventStreamLineReader::defaultMaxLineBytes)
{
    EventStreamLineReader reader(maxLine);
    Parsed parsed;
    const auto collect = [&parsed](QByteArrayView line) {
        parsed.lines.append(line.toByteArray());
        return true;
    };
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        reader.feed(QByteArrayView(bytes).sliced(from, cut - from), collect);
        from = cut;
    }
    reader.feed(QByteArrayView(bytes).sliced(from), collect);
    reader.finish(collect);
    parsed.hasOverflowed = reader.hasOverflowed();
    return parsed;
}

// Whether `bytes` cut once at `cut` gives exactly `expected`. Compares each line as it comes,
// without keeping it, so trying every cut of a long stream stays cheap.
bool givesLinesWhenCutAt(const QByteArray &bytes, qsizetype cut, const QList<QByteArray> &expected)
{
    EventStreamLineReader reader;
    qsizetype seen = 0;
    bool isSame = true;
    const auto compare = [&](QByteArrayView line) {
        isSame = seen < expected.size() && line == QByteArrayView(expected.at(seen));
        ++seen;
        return isSame;
    };
    reader.feed(QByteArrayView(bytes).first(cut), compare);
    reader.feed(QByteArrayView(bytes).sliced(cut), compare);
    reader.finish(compare);
    return isSame && seen == expected.size();
}

QList<qsizetype> everyN(qsizetype size, qsizetype n)
{
    QList<qsizetype> cuts;
    for (qsizetype at = n; at < size; at += n)
        cuts.append(at);
    return cuts;
}

// What an agent turn makes of the lines: the parts that matter, as one comparable text.
QByteArray turnOf(const QList<QByteArray> &lines)
{
    AgentTurnParser parser;
    for (const QByteArray &line : lines) {
        const auto payload = EventStreamLineReader::dataPayload(line);
        if (!payload)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(payload->toByteArray());
        if (document.isObject())
            parser.handleEvent(document.object());
    }
    const AgentTurnResult &r = parser.result();
    QByteArray summary = r.text.toUtf8() + '|' + r.stopReason.toUtf8();
    for (const auto &call : r.toolCalls)
        summary += '|' + call.toolUseID.toUtf8() + ':' + QJsonDocument(call.inputJSON).toJson(QJsonDocument::Compact);
    for (const auto &block : r.replayBlocks)
        summary += '|' + QJsonDocument(block).toJson(QJsonDocument::Compact);
    return summary;
}

} // namespace

class TestEventStreamLineReader : public QObject {
    Q_OBJECT
private slots:
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("expected");
        using L = QList<QByteArray>;
        QTest::newRow("LF") << QByteArray("data: a\n\ndata: b\n") << L{"data: a", "data: b"};
        QTest::newRow("CRLF") << QByteArray("data: a\r\n\r\ndata: b\r\n") << L{"data: a", "data: b"};
        QTest::newRow("CR") << QByteArray("data: a\r\rdata: b\r") << L{"data: a", "data: b"};
        QTest::newRow("mixed") << QByteArray("a\rb\nc\r\nd\n\re") << L{"a", "b", "c", "d", "e"};
        QTest::newRow("CR CR LF is one line end and one empty line") << QByteArray("a\r\r\nb") << L{"a", "b"};
        QTest::newRow("unterminated last line") << QByteArray("data: tail") << L{"data: tail"};
        QTest::newRow("BOM at the start") << QByteArray("\xEF\xBB\xBF" "data: x\n") << L{"data: x"};
        QTest::newRow("BOM later stays") << QByteArray("a\n\xEF\xBB\xBF" "b\n") << L{"a", "\xEF\xBB\xBF" "b"};
        QTest::newRow("UTF-8 kept whole") << QByteArray("data: caf\xC3\xA9 \xE2\x9C\x85\n") << L{"data: caf\xC3\xA9 \xE2\x9C\x85"};
        QTest::newRow("only line ends") << QByteArray("\r\n\n\r\r\n") << L{};
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(readLines(bytes, {}).lines, expected);
        // The same lines whatever the chunking: every single cut, and one byte at a time.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            QCOMPARE(readLines(bytes, {cut}).lines, expected);
        QCOMPARE(readLines(bytes, everyN(bytes.size(), 1)).lines, expected);
    }

    void recordedStreamsGiveTheSameTurnAtEverySplit_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QByteArray>("lineEnd");
        for (const char *name : {"tool_use", "text_tool_text", "thinking", "redacted_thinking"}) {
            for (const auto &[label, end] : {std::pair{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}})
                QTest::addRow("%s %s", name, label) << QString::fromLatin1(name) << QByteArray(end);
        }
    }
    void recordedStreamsGiveTheSameTurnAtEverySplit()
    {
        QFETCH(QString, stream);
        QFETCH(QByteArray, lineEnd);
        const QByteArray bytes = localbackend::LocalBackend::chatStream(stream, lineEnd);
        QVERIFY(!bytes.isEmpty());
        const QList<QByteArray> lines = readLines(bytes, {}).lines;
        const QByteArray whole = turnOf(lines);
        QCOMPARE(whole, turnOf(readLines(localbackend::LocalBackend::chatStream(stream), {}).lines));
        // A turn is made from the lines alone, so the same lines at a cut give the same turn.
        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            if (!givesLinesWhenCutAt(bytes, cut, lines))
                QFAIL(qPrintable(QStringLiteral("differs when cut at %1").arg(cut)));
        }
        for (qsizetype n : {1, 7, 4096})
            QCOMPARE(turnOf(readLines(bytes, everyN(bytes.size(), n)).lines), whole);
    }

    void dataPayload_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isEvent");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("data and one space") << QByteArray("data: {\"a\":1}") << true << QByteArray("{\"a\":1}");
        QTest::newRow("two spaces keep one") << QByteArray("data:  x") << true << QByteArray(" x");
        QTest::newRow("no space is not an event") << QByteArray("data:{\"a\":1}") << false << QByteArray();
        QTest::newRow("event line") << QByteArray("event: ping") << false << QByteArray();
        QTest::newRow("comment") << QByteArray(": keep-alive") << false << QByteArray();
        QTest::newRow("upper case") << QByteArray("DATA: x") << false << QByteArray();
        QTest::newRow("empty payload") << QByteArray("data: ") << true << QByteArray("");
    }
    void dataPayload()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, isEvent);
        QFETCH(QByteArray, payload);
        const auto result = EventStreamLineReader::dataPayload(line);
        QCOMPARE(result.has_value(), isEvent);
        if (result)
            QCOMPARE(result->toByteArray(), payload);
    }

    void lineBufferIsBounded()
    {
        const QByteArray longLine = "data: " + QByteArray(100, 'x') + "\n";
        // Within the bound, whole or in pieces.
        QCOMPARE(readLines(longLine, everyN(longLine.size(), 3), 106).lines.size(), 1);
        // One byte over stops the reader, however the bytes arrive, and nothing of it is delivered.
        for (const auto &cuts : {QList<qsizetype>{}, everyN(longLine.size(), 1), QList<qsizetype>{50}}) {
            const Parsed parsed = readLines("data: ok\n" + longLine + "data: later\n", cuts, 105);
            QCOMPARE(parsed.lines, QList<QByteArray>{"data: ok"});
            QVERIFY(parsed.hasOverflowed);
        }
    }

    void stoppingEndsReading()
    {
        EventStreamLineReader reader;
        QList<QByteArray> seen;
        const auto untilDone = [&seen](QByteArrayView line) {
            seen.append(line.toByteArray());
            return line != QByteArrayView("data: [DONE]");
        };
        QVERIFY(reader.feed("data: a\ndata: [DONE]\ndata: b\n", untilDone) == false);
        QVERIFY(!reader.feed("data: c\n", untilDone));
        QVERIFY(!reader.finish(untilDone));
        QCOMPARE(seen, (QList<QByteArray>{"data: a", "data: [DONE]"}));
    }
};

QTEST_GUILESS_MAIN(TestEventStreamLineReader)
#include "tst_eventstreamlinereader.moc"
