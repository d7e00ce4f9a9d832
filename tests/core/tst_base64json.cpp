#include "core/Base64Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace olto;

class tst_Base64Json : public QObject {
    Q_OBJECT
private slots:
    void writesTheSameTextAsAQString_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyByte;
        for (int i = 0; i < 256; ++i)
            everyByte.append(char(i));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\xff", 1);
        QTest::newRow("two bytes") << QByteArray("\xfb\xff", 2);
        QTest::newRow("three bytes") << QByteArray("\x00\xfc\x3f", 3);
        // Around the twelve-byte blocks of the vector encoder, which reads sixteen at a time.
        for (const int size : {11, 12, 15, 16, 17, 27, 28, 29, 30})
            QTest::addRow("%d bytes", size) << everyByte.sliced(200 - size, size);
        QTest::newRow("every byte value and two more") << everyByte + QByteArray("\x80\x7f", 2);
        QTest::newRow("every byte value") << everyByte;
        QTest::newRow("a megabyte") << everyByte.repeated(4096);
    }
    void writesTheSameTextAsAQString()
    {
        QFETCH(QByteArray, bytes);
        const QString expected = QString::fromLatin1(bytes.toBase64());
        const QJsonValue value = base64JsonValue(bytes);
        QVERIFY(value.isString());
        QCOMPARE(value.toString(), expected);

        // Inside an object and an array, as a request body holds it.
        const QJsonObject body{{"source", QJsonObject{{"data", value}}}, {"list", QJsonArray{value}}};
        const QJsonObject reference{{"source", QJsonObject{{"data", expected}}}, {"list", QJsonArray{expected}}};
        QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact),
                 QJsonDocument(reference).toJson(QJsonDocument::Compact));
        QCOMPARE(body, reference);
    }
};

QTEST_GUILESS_MAIN(tst_Base64Json)
#include "tst_base64json.moc"
