#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace olto;
using Category = OltoDebugLog::Category;

namespace {
const QRegularExpression kLine(QStringLiteral(R"(^\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\] (----|[0-9a-f]{4}) (.*)$)"));

int mode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The records of the file: the identifier and the body of every line.
QList<QPair<QString, QString>> records(const QString &path)
{
    QList<QPair<QString, QString>> out;
    QString text = readAll(path);
    if (text.endsWith('\n'))
        text.chop(1);
    for (const QString &line : text.split('\n')) {
        const auto m = kLine.match(line);
        out.append(m.hasMatch() ? qMakePair(m.captured(5), m.captured(6)) : qMakePair(QString("?"), line));
    }
    return out;
}

QString repeated(const QString &unit, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}
} // namespace

class TestDebugLog : public QObject {
    Q_OBJECT
private slots:
    void createsPrivateFolderAndFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/Olto/Logs";
        ConsoleCapture console;
        OltoDebugLog log(folder);
        QCOMPARE(console.lines(), QStringList{"📒 Olto debug log → " + folder + "/olto-debug.log"});
        QCOMPARE(mode(folder), 0700);
        QVERIFY(!QFileInfo::exists(log.filePath())); // no header, nothing until the first line

        log.log(Category::info, "memory − cleared all");
        log.waitForIdle();
        QCOMPARE(mode(log.filePath()), 0600);
        const QString text = readAll(log.filePath());
        QVERIFY(text.endsWith("] ----   [info] memory − cleared all\n"));
        const auto m = kLine.match(text.chopped(1));
        QVERIFY(m.hasMatch());
        const QTime written(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        QVERIFY(qAbs(written.msecsTo(QTime::currentTime())) < 60000);
    }

    void sharedLogLivesInTheLogsFolder()
    {
        test::TemporaryHome home;
        OltoDebugLog &log = OltoDebugLog::shared();
        QCOMPARE(&log, &OltoDebugLog::shared());
        QCOMPARE(log.filePath(), AppPaths::logsDir() + "/olto-debug.log");
        QVERIFY(log.filePath().startsWith(home.path() + "/.local/state/Olto/Logs/"));
    }

    void categories()
    {
        const QStringList expected{"input", "capture", "route", "turn", "tool", "coord",
                                   "speak", "voiceState", "mission", "error", "info"};
        QStringList raws;
        for (int i = 0; i <= int(Category::info); ++i)
            raws << OltoDebugLog::rawValue(Category(i));
        QCOMPARE(raws, expected);
    }

    void interactionIdentifiers()
    {
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        log.log(Category::route, "before");
        log.beginInteraction("first");
        log.log(Category::turn, "during");
        log.endInteraction("done");
        log.log(Category::info, "between");
        log.beginInteraction("second");
        log.endInteraction("cancelled");
        log.waitForIdle();

        const auto r = records(log.filePath());
        QCOMPARE(r.size(), 7);
        QCOMPARE(r[0], qMakePair(QString("----"), QString("  [route] before")));
        const QString first = r[1].first;
        QVERIFY(first != "----");
        QCOMPARE(r[1].second, QString("▶ START transcript=\"first\""));
        QCOMPARE(r[2], qMakePair(first, QString("  [turn] during")));
        QCOMPARE(r[3], qMakePair(first, QString("■ END done")));
        // After an END the finished interaction's identifier stays until the next START.
        QCOMPARE(r[4], qMakePair(first, QString("  [info] between")));
        QCOMPARE(r[5].second, QString("▶ START transcript=\"second\""));
        QCOMPARE(r[6], qMakePair(r[5].first, QString("■ END cancelled")));
        QVERIFY(r[5].first != "----");
    }

    void transcriptCleaningAndCutting_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("written");
        const QString a200 = repeated("a", 200);
        QTest::newRow("exactly 200") << a200 << a200;
        QTest::newRow("201 is cut") << a200 + "b" << a200 + "…";
        QTest::newRow("line feed becomes a space") << "two\nwords" << "two words";
        QTest::newRow("carriage return stays") << "two\r\nwords" << "two\r words";
        const QString thumbs = QString::fromUtf8("👍🏽");
        QTest::newRow("emoji count once") << repeated(thumbs, 201) << repeated(thumbs, 200) + "…";
        QTest::newRow("combining marks count once") << repeated("e\u0301", 200) << repeated("e\u0301", 200);
        QTest::newRow("empty") << "" << "";
    }

    void transcriptCleaningAndCutting()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, written);
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        log.beginInteraction(transcript);
        log.waitForIdle();
        const QString text = readAll(log.filePath());
        QVERIFY2(text.endsWith(" ▶ START transcript=\"" + written + "\"\n"), qPrintable(text));
    }

    void speechCleaningAndCutting_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("body");
        const QString x160 = repeated("x", 160);
        QTest::newRow("both at the limit") << x160 << x160 << "raw=\"" + x160 + "\" spoken=\"" + x160 + "\"";
        QTest::newRow("both over") << x160 + "y" << x160 + "yy"
                                   << "raw=\"" + x160 + "…\" spoken=\"" + x160 + "…\"";
        QTest::newRow("line feeds") << "a\nb" << "c\n" << "raw=\"a b\" spoken=\"c \"";
    }

    void speechCleaningAndCutting()
    {
        QFETCH(QString, raw);
        QFETCH(QString, spoken);
        QFETCH(QString, body);
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        log.logSpeech(raw, spoken);
        log.waitForIdle();
        const QString text = readAll(log.filePath());
        QVERIFY2(text.endsWith(" ----   [speak] " + body + "\n"), qPrintable(text));
    }

    void messagesAndSummariesAreWrittenUnchanged()
    {
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        const QString long300 = repeated("m", 300);
        log.log(Category::tool, "line one\nline two");
        log.log(Category::error, long300);
        log.beginInteraction("q");
        log.endInteraction("ok\nsecond line");
        log.waitForIdle();
        const QStringList lines = readAll(log.filePath()).split('\n');
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[0].endsWith(" ----   [tool] line one"));
        QCOMPARE(lines[1], QString("line two"));
        QVERIFY(lines[2].endsWith("   [error] " + long300));
        QVERIFY(lines[4].endsWith(" ■ END ok"));
        QCOMPARE(lines[5], QString("second line"));
        QCOMPARE(lines[6], QString());
    }

    void linesKeepTheirCallOrder()
    {
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        for (int i = 0; i < 500; ++i)
            log.log(Category::coord, QString::number(i));
        log.waitForIdle();
        const auto r = records(log.filePath());
        QCOMPARE(r.size(), 500);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(r[i].second, "  [coord] " + QString::number(i));
    }

    void disabledWritesNothingAndKeepsTheIdentifier()
    {
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        log.setEnabled(false);
        log.log(Category::info, "a");
        log.beginInteraction("b");
        log.logSpeech("c", "d");
        log.endInteraction("e");
        log.waitForIdle();
        QVERIFY(!QFileInfo::exists(log.filePath()));
        log.setEnabled(true);
        log.log(Category::info, "f");
        log.waitForIdle();
        QCOMPARE(records(log.filePath()), (QList<QPair<QString, QString>>{{"----", "  [info] f"}}));
    }

    void appendsToAnExistingFile()
    {
        QTemporaryDir dir;
        {
            OltoDebugLog log(dir.path());
            log.log(Category::info, "first run");
        }
        OltoDebugLog log(dir.path());
        log.log(Category::info, "second run");
        log.waitForIdle();
        const auto r = records(log.filePath());
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].second, QString("  [info] first run"));
        QCOMPARE(r[1].second, QString("  [info] second run"));
    }

    void rotation()
    {
        QTemporaryDir dir;
        OltoDebugLog log(dir.path());
        {
            QFile old(log.rotatedFilePath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier generation\n");
            QFile current(log.filePath());
            QVERIFY(current.open(QIODevice::WriteOnly));
            current.write(QByteArray(qint64(OltoDebugLog::maxFileSizeBytes), 'x'));
        }
        // Exactly the limit: not rotated, the line is appended.
        log.log(Category::info, "at the limit");
        log.waitForIdle();
        QCOMPARE(readAll(log.rotatedFilePath()), QString("an earlier generation\n"));
        const qint64 grown = QFileInfo(log.filePath()).size();
        QVERIFY(grown > qint64(OltoDebugLog::maxFileSizeBytes));

        // Over the limit: moved aside (replacing the earlier generation), then a new file.
        log.log(Category::info, "after rotation");
        log.waitForIdle();
        QCOMPARE(QFileInfo(log.rotatedFilePath()).size(), grown);
        QVERIFY(readAll(log.rotatedFilePath()).endsWith("   [info] at the limit\n"));
        QCOMPARE(records(log.filePath()), (QList<QPair<QString, QString>>{{"----", "  [info] after rotation"}}));
        QCOMPARE(mode(log.filePath()), 0600);
    }

    void aDeletedFolderLosesLinesSilently()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/Logs";
        OltoDebugLog log(folder);
        QVERIFY(QDir(folder).removeRecursively());
        log.log(Category::error, "lost");
        log.waitForIdle();
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
