#include "localbackend/HttpRequestReader.h"

#include <QTest>

using namespace localbackend;
using Status = HttpRequestReader::Status;

namespace {
const QByteArray kChunkedHead = "POST /up?x=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

// Feeds `pieces` in order and answers the status after the last one.
Status feedAll(HttpRequestReader &reader, const QList<QByteArray> &pieces)
{
    Status status = reader.status();
    for (const QByteArray &piece : pieces)
        status = reader.feed(piece);
    return status;
}
} // namespace

class TestHttpRequestReader : public QObject {
    Q_OBJECT
private slots:
    void everySplitGivesTheSameRequest_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("sized") << QByteArray("POST /up?x=1 HTTP/1.1\r\nContent-Length: 11\r\nX-A: b\r\n\r\nhello world")
                               << QByteArray("hello world");
        QTest::newRow("chunked, extension and trailer")
            << kChunkedHead + "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n" << QByteArray("hello world");
        QTest::newRow("no body") << QByteArray("POST /up?x=1 HTTP/1.1\r\nX-A: b\r\n\r\n") << QByteArray();
    }

    void everySplitGivesTheSameRequest()
    {
        // Split at every byte boundary (and byte by byte): the parse state carries across pieces.
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, body);
        for (qsizetype split = 0; split <= wire.size(); ++split) {
            HttpRequestReader reader;
            QCOMPARE(feedAll(reader, {wire.left(split), wire.mid(split)}), Status::complete);
            const HttpRequest request = reader.takeRequest();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QStringLiteral("/up"));
            QCOMPARE(request.query.queryItemValue("x"), QStringLiteral("1"));
            QCOMPARE(request.body, body);
        }
        HttpRequestReader bytewise;
        for (char c : wire)
            bytewise.feed(QByteArray(1, c));
        QCOMPARE(bytewise.status(), Status::complete);
        QCOMPARE(bytewise.takeRequest().body, body);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no target") << QList<QByteArray>{"GARBAGE\r\n\r\n"} << "malformed request line";
        QTest::newRow("head too large")
            << QList<QByteArray>{"GET / HTTP/1.1\r\nX: " + QByteArray(HttpRequestReader::maxHeaderBytes, 'a')}
            << "request head too large";
        QTest::newRow("negative length") << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n"}
                                         << "bad or too large Content-Length";
        QTest::newRow("length over the maximum")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n"} << "bad or too large Content-Length";
        QTest::newRow("length not a number") << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n"}
                                             << "bad or too large Content-Length";
        QTest::newRow("bad chunk size") << QList<QByteArray>{kChunkedHead + "zz\r\n"} << "bad chunk size";
        QTest::newRow("negative chunk size") << QList<QByteArray>{kChunkedHead + "-5\r\nabc\r\n"} << "bad chunk size";
        // Sizes near 2^63 must not wrap the running total into a small number.
        QTest::newRow("chunk size 2^63 - 1") << QList<QByteArray>{kChunkedHead + "5\r\nhello\r\n7fffffffffffffff\r\n"}
                                             << "chunked body too large";
        QTest::newRow("chunk size 2^64 - 1") << QList<QByteArray>{kChunkedHead + "ffffffffffffffff\r\n"} << "bad chunk size";
        QTest::newRow("chunk size of 17 digits") << QList<QByteArray>{kChunkedHead + "00000000000000001\r\n"}
                                                 << "bad chunk size";
        QTest::newRow("chunks adding up past the maximum")
            << QList<QByteArray>{kChunkedHead + "1\r\na\r\n4000000\r\n"} << "chunked body too large";
        QTest::newRow("endless chunk-size line")
            << QList<QByteArray>{kChunkedHead + "5;", QByteArray(HttpRequestReader::maxChunkLineBytes, 'e')}
            << "chunk-size line too long";
        QTest::newRow("data without its CRLF") << QList<QByteArray>{kChunkedHead + "5\r\nhelloXX0\r\n\r\n"}
                                               << "chunk data not followed by CRLF";
    }

    void refusedRequests()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QString, failure);
        HttpRequestReader reader;
        QCOMPARE(feedAll(reader, pieces), Status::failed);
        QCOMPARE(reader.failure(), failure);
        // Later bytes change nothing.
        QCOMPARE(reader.feed("0\r\n\r\n"), Status::failed);
    }

    void largeChunkedBodyInSmallPieces()
    {
        // 4 MiB in 4 KiB pieces, each piece carrying one chunk: every piece continues the parse.
        QByteArray wire = kChunkedHead;
        QByteArray expected;
        const int pieceSize = 4096;
        for (int i = 0; i < 1024; ++i) {
            const QByteArray data(pieceSize - 10, char('a' + i % 26));
            expected += data;
            wire += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        }
        wire += "0\r\n\r\n";
        HttpRequestReader reader;
        Status status = Status::incomplete;
        for (qsizetype at = 0; at < wire.size(); at += pieceSize) {
            QCOMPARE(status, Status::incomplete);
            status = reader.feed(wire.mid(at, pieceSize));
        }
        QCOMPARE(status, Status::complete);
        QCOMPARE(reader.takeRequest().body, expected);
    }

    void continueIsRequestedOnce()
    {
        HttpRequestReader reader;
        reader.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
        QVERIFY(reader.takeContinueRequest());
        QVERIFY(!reader.takeContinueRequest());
        QCOMPARE(reader.feed("{}"), Status::complete);
        QVERIFY(!reader.takeContinueRequest());
    }

    void bytesAfterTheRequestAreIgnored()
    {
        HttpRequestReader reader;
        QCOMPARE(reader.feed("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET / HTTP/1.1\r\n\r\n"), Status::complete);
        QCOMPARE(reader.feed("more"), Status::complete);
        QCOMPARE(reader.takeRequest().body, QByteArray("ab"));
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestReader)
#include "tst_httprequestreader.moc"
