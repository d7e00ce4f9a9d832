#include "core/ConsoleLine.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <unistd.h>

using namespace olto;

namespace {
// Runs `write` with the process's standard output sent to a file, and returns the bytes.
template <typename Write>
QByteArray stdoutOf(Write write)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    write();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}
} // namespace

class TestConsoleLine : public QObject {
    Q_OBJECT
private slots:
    void exactUtf8Lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringLiteral("🔑 Pindle start — accessibility: true");
        QTest::newRow("emoji with variation selector") << QStringLiteral("⚠️ OltoSoundPlayer: missing");
        QTest::newRow("astral plane and ZWJ") << QStringLiteral("👩‍💻 “quoted” … ✅");
        QTest::newRow("empty") << QString();
        QTest::newRow("accents") << QStringLiteral("café naïve");
    }

    void exactUtf8Lines()
    {
        QFETCH(QString, line);
        const QByteArray bytes = stdoutOf([&] { consoleLine(line); });
        QCOMPARE(bytes, line.toUtf8() + '\n');
    }

    void emojiBytesAreUtf8()
    {
        const QByteArray bytes = stdoutOf([] { consoleLine(QStringLiteral("🎙️")); });
        QCOMPARE(bytes, QByteArray("\xF0\x9F\x8E\x99\xEF\xB8\x8F\n"));
    }

    void captureTakesLinesInsteadOfPrinting()
    {
        QStringList captured;
        const QByteArray bytes = stdoutOf([&] {
            ConsoleCapture capture;
            consoleLine(QStringLiteral("one ✨"));
            consoleLine(QStringLiteral("two"));
            captured = capture.lines();
            QVERIFY(capture.contains(QStringLiteral("two")));
            capture.clear();
            QVERIFY(capture.lines().isEmpty());
        });
        QCOMPARE(captured, (QStringList{"one ✨", "two"}));
        QVERIFY(bytes.isEmpty());
        // After the capture ends, lines print again.
        QCOMPARE(stdoutOf([] { consoleLine(QStringLiteral("back")); }), QByteArray("back\n"));
    }

    void capturesNest()
    {
        ConsoleCapture outer;
        consoleLine(QStringLiteral("to outer"));
        {
            ConsoleCapture inner;
            consoleLine(QStringLiteral("to inner"));
            QCOMPARE(inner.lines(), QStringList{"to inner"});
        }
        consoleLine(QStringLiteral("outer again"));
        QCOMPARE(outer.lines(), (QStringList{"to outer", "outer again"}));
    }

    void linesFromOtherThreadsStayWhole()
    {
        ConsoleCapture capture;
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([t] {
                for (int i = 0; i < 200; ++i)
                    consoleLine(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
            threads.last()->start();
        }
        for (auto *thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(capture.lines().size(), 800);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLine)
#include "tst_consoleline.moc"
