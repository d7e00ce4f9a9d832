// The instance guard in one process: a second claim on the same runtime directory hands over to
// the first, which hears the request; a lock naming a dead process is taken over; a connection
// that does not ask for the panel changes nothing.
#include "shell/SingleInstanceGuard.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;

namespace {
// A lock file as a killed instance leaves it: well formed, naming a process that has ended.
void writeStaleLock(const QString &path)
{
    QLockFile live(path);
    QVERIFY(live.tryLock(0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray contents = file.readAll();
    file.close();
    live.unlock();

    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted(test::realTimeBound(30000)));
    const QByteArray deadPid = QByteArray::number(ended.processId());
    QVERIFY(ended.waitForFinished(test::realTimeBound(30000)));
    contents.replace(0, contents.indexOf('\n'), deadPid);
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(contents);
}
} // namespace

class TestSingleInstanceGuard : public QObject {
    Q_OBJECT

private slots:
    void secondClaimHandsOverToTheFirst()
    {
        QTemporaryDir runtime;
        SingleInstanceGuard first(runtime.path());
        QSignalSpy activations(&first, &SingleInstanceGuard::activationRequested);
        QString error;
        QCOMPARE(first.claim(&error), SingleInstanceGuard::Outcome::Primary);

        SingleInstanceGuard second(runtime.path());
        QCOMPARE(second.claim(&error), SingleInstanceGuard::Outcome::HandedOver);
        QVERIFY(activations.wait(test::realTimeBound(5000)));
        QCOMPARE(activations.count(), 1);
    }

    void staleLockIsTakenOver()
    {
        QTemporaryDir runtime;
        writeStaleLock(runtime.filePath(QStringLiteral("olto.lock")));
        SingleInstanceGuard guard(runtime.path());
        QString error;
        QCOMPARE(guard.claim(&error), SingleInstanceGuard::Outcome::Primary);
    }

    void otherRequestsAreIgnored()
    {
        QTemporaryDir runtime;
        SingleInstanceGuard guard(runtime.path());
        QSignalSpy activations(&guard, &SingleInstanceGuard::activationRequested);
        QString error;
        QCOMPARE(guard.claim(&error), SingleInstanceGuard::Outcome::Primary);

        QLocalSocket socket;
        socket.connectToServer(runtime.filePath(QStringLiteral("olto.socket")));
        QVERIFY(socket.waitForConnected(test::realTimeBound(30000)));
        socket.write("quit\n");
        QVERIFY(socket.waitForBytesWritten(test::realTimeBound(30000)));
        // The guard answers a finished line by closing the connection.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activations.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)
#include "tst_singleinstanceguard.moc"
