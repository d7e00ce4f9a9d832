// Per-turn cost of a long agent interaction: 15 model turns against the local backend, which
// answers at once, each asking for a screenshot whose result carries a 1568×980 JPEG. For every
// turn after the first it reports the time from the tool result to the next "/chat" body fully
// received by the backend (min / median / max over the runs), beside QJsonDocument::toJson of
// that same body (the best of five passes, after all runs), and the client's own writing of it
// over the previous turn's body ("appended"). The goal is at most 3× the
// serialisation time at every turn: the per-turn cost then grows only with the bytes sent, not
// with repeated work on the growing conversation.
//
// The backend runs on a thread of its own, as the real one runs in a process of its own (or on
// a server): on the client's thread it would read every body between the client's own steps,
// and the bodies it keeps would take the memory the client's next body could reuse.
//   bench_agentloop [runs] [--tls | --tls-http2]
// With --tls the client reaches the backend as it reaches the product proxy, over TLS: a TLS
// front on 127.0.0.1 (nghttpx, from Debian's nghttp2-proxy) with a certificate made for the run
// passes each request on to the backend, offering HTTP/1.1 only; --tls-http2 has it offer HTTP/2
// as well, which the client takes where it allows it. The lines marked 1 MB and 6 MB are the
// turns whose bodies come nearest those sizes.
//
// With --program the same interaction runs in the real olto on the desktop session, started as a
// user starts it: signed in through its keyring and onboarded against the local backend, the
// user holds Ctrl+Alt and asks for a task while the fed microphone plays, and the backend
// answers each turn with a screenshot call, which the program's own capture takes of a busy
// full-screen picture (another application's window), so that 15 turns reach about 6 MB. The
// tool result's instant comes from the program's timed debug log (milliseconds of the wall
// clock, as the backend's side is read here), so each figure is good to about a millisecond.
//   scripts/desktop-session --desktop -- build/bench/bench_agentloop --program --tls [runs]
// Over TLS the program must trust the front's certificate with its production checks intact.
// Qt reads the system's trusted certificates from fixed folders (not SSL_CERT_FILE or
// SSL_CERT_DIR), so the program runs in a mount namespace of its own (unshare, as root) where
// /etc/ssl/certs is a copy of the system's folder plus this run's certificate: only that
// process sees it. (OLTO_BENCH_PROGRAM measures another build of olto.)
#include "BenchSupport.h"
#include "RealProgram.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/AppPaths.h"
#include "core/FreedMemory.h"
#include "localbackend/LocalBackend.h"
#include "support/AudioFeeder.h"
#include "support/ChordHold.h"
#include "support/FakeSecretStore.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"

#include <QAudioDevice>
#include <QBuffer>
#include <QCoroTask>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QMediaDevices>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <memory>
#include <unistd.h>

using namespace olto;
using localbackend::LocalBackend;

namespace {

constexpr int turns = 15;

// Flat areas with noise, so that a JPEG of it compresses like a busy real desktop.
QImage busyPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int base = ((x / 64) + (y / 40)) % 2 ? 230 : 40;
            const int noise = int(random.bounded(96));
            line[x] = qRgb(base + noise / 3, base, base + noise / 2);
        }
    }
    return image;
}

QByteArray screenshotJpeg()
{
    const QImage image = busyPicture(QSize(1568, 980));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 65);
    return bytes;
}

// What the backend's thread saw of the "/chat" requests of one run. It keeps no body: a server
// holding every body of a run would take memory the next ones could have reused, and slow the
// last turns for a reason no real server has.
struct Received {
    QMutex mutex;
    QList<qint64> headAt;
    QList<qint64> bodyAt;
    QList<qsizetype> bodyBytes;
};

// What the loop asked the model client to send at one turn.
struct SentTurn {
    QString systemPrompt;
    QList<QJsonObject> messages;
    QList<QJsonObject> tools;
};

// Serialising one body, the best of five passes: a pass can also pay for memory the process
// has not touched before (on a virtual machine that can cost several times the writing itself,
// and a body of several megabytes gets fresh memory from the system on every pass).
double serialiseMilliseconds(const QJsonDocument &body)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = body.toJson(QJsonDocument::Compact);
        times.append(double(timer.nsecsElapsed()) / 1e6);
        Q_UNUSED(bytes);
    }
    return *std::min_element(times.begin(), times.end());
}

// The TLS front: nghttpx on a free loopback port, with a self-signed certificate made at start
// and trusted by this process only; stopped with the bench.
class TlsFront {
public:
    ~TlsFront()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Empty when it runs; otherwise what went wrong.
    QString start(quint16 backendPort, bool offersHttp2)
    {
        const QString key = m_dir.filePath("key.pem"), cert = m_dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl could not make a certificate");
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(config);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start("nghttpx", {QStringLiteral("--frontend=127.0.0.1,%1").arg(port),
                                    QStringLiteral("--backend=127.0.0.1,%1").arg(backendPort), "--workers=1",
                                    "--no-ocsp", "--errorlog-file=/dev/null",
                                    offersHttp2 ? "--npn-list=h2,http/1.1" : "--npn-list=http/1.1", key, cert});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("nghttpx did not start (install nghttp2-proxy)");
        const bool isUp = bench::waitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            10000);
        return isUp ? QString() : QStringLiteral("nghttpx did not listen");
    }
    QString certificatePath() const { return m_dir.filePath("cert.pem"); }
    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

QString spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.first(), 6, 'f', 2)
        .arg(bench::median(values), 6, 'f', 2)
        .arg(values.last(), 6, 'f', 2);
}

// The turn (index ≥ 1) whose body comes nearest `bytes`.
int nearestTurn(const QList<qsizetype> &bodyBytes, qsizetype bytes)
{
    int best = 1;
    for (int i = 1; i < bodyBytes.size(); ++i)
        if (std::abs(bodyBytes[i] - bytes) < std::abs(bodyBytes[best] - bytes))
            best = i;
    return best;
}

// ---- the real program

// Another application's window over the whole screen showing a busy picture: what the program's
// screenshots read. Prints "ready" once it has been on the screen a moment; ends with its input.
class PictureWindow : public QRasterWindow {
public:
    explicit PictureWindow(QImage picture) : m_picture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, m_picture); }

private:
    QImage m_picture;
};

int runPictureWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    PictureWindow window(busyPicture(screen.size()));
    window.setGeometry(screen);
    window.showFullScreen();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    QTimer::singleShot(1000, &app, [] { QTextStream(stdout) << "ready" << Qt::endl; });
    return app.exec();
}

// The wall clock as the program's debug log writes it: milliseconds of the local day.
int msOfDay()
{
    return QDateTime::currentDateTime().time().msecsSinceStartOfDay();
}

// `later - earlier` in milliseconds of the day, also across midnight.
double msBetween(int earlier, int later)
{
    constexpr int day = 24 * 60 * 60 * 1000;
    return double(((later - earlier) % day + day + day / 2) % day - day / 2);
}

// What the program's debug log says of its latest interaction.
struct LoggedInteraction {
    int starts = 0;               // interactions started so far
    bool hasEnded = false;        // the latest one has ended
    bool wentToAgent = false;     // its request was routed to the agent loop
    QList<int> screenshotResults; // when each screenshot's result was ready (ms of the day)
    int failedScreenshots = 0;
};

LoggedInteraction readLog(const QString &path)
{
    LoggedInteraction interaction;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return interaction;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("▶ START"))) {
            const int starts = interaction.starts + 1;
            interaction = LoggedInteraction();
            interaction.starts = starts;
        } else if (line.contains(QStringLiteral("■ END"))) {
            interaction.hasEnded = true;
        } else if (line.contains(QStringLiteral("[route] NORMAL → agent-loop"))) {
            interaction.wentToAgent = true;
        } else if (line.contains(QStringLiteral("[tool] take_screenshot("))) {
            interaction.screenshotResults.append(
                QTime::fromString(line.mid(1, 12), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay());
            if (line.contains(QStringLiteral("→ ERROR: ")))
                ++interaction.failedScreenshots;
        }
    }
    return interaction;
}

// A copy of the system's folder of trusted certificates with `certificate` added under its
// subject hash, as OpenSSL looks certificates up there. Links that lead back into the system's
// folder are copied instead, since this copy stands in its place for the program.
bool writeTrustFolder(const QString &certificate, const QString &folder)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"x509", "-hash", "-noout", "-in", certificate});
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return false;
    const QString hash = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    const QString system = QStringLiteral("/etc/ssl/certs");
    for (const QFileInfo &entry : QDir(system).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = entry.canonicalFilePath();
        const QString copy = folder + QLatin1Char('/') + entry.fileName();
        const bool isInside = target.startsWith(system + QLatin1Char('/'));
        if (!(isInside ? QFile::copy(target, copy) : QFile::link(target, copy)))
            return false;
    }
    int suffix = 0;
    while (QFile::exists(QStringLiteral("%1/%2.%3").arg(folder, hash).arg(suffix)))
        ++suffix;
    return QFile::copy(certificate, QStringLiteral("%1/%2.%3").arg(folder, hash).arg(suffix));
}

int runProgram(int runs, bool overTls, bool offersHttp2, QTextStream &out)
{
    const QString email = QStringLiteral("bench@example.com");
    const QString password = QStringLiteral("correct-horse");
    test::TemporaryHome home;
    LocalBackend backend;
    if (!backend.start()) {
        out << "the local backend did not start\n";
        return 1;
    }
    backend.auth().addUser(email, password);
    TlsFront front;
    QTemporaryDir trustFolder;
    if (overTls) {
        const QString failure = front.start(backend.http().port(), offersHttp2);
        if (!failure.isEmpty()) {
            out << failure << "\n";
            return 1;
        }
        if (!writeTrustFolder(front.certificatePath(), trustFolder.path())) {
            out << "could not write the program's folder of trusted certificates\n";
            return 1;
        }
        const QString proxyLine = QStringLiteral("OltoProxyBaseURL = %1\n");
        home.setInfo(backend.infoIni().replace(proxyLine.arg(backend.baseUrl().toString()),
                                               proxyLine.arg(QStringLiteral("https://127.0.0.1:%1").arg(front.port))));
    } else {
        home.setInfo(backend.infoIni());
    }
    if (!bench::signInOnboarded(home.path(), email, password)) {
        out << "signing in failed\n";
        return 1;
    }

    QTemporaryDir audioDir;
    const QString wav = audioDir.filePath(QStringLiteral("speech.wav"));
    test::AudioFeeder feeder(wav);
    test::XTestKeyboard keyboard;
    QProcess picture;
    picture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    picture.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--picture")});
    if (!test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3) || !feeder.start() || !keyboard.open()
        || !picture.waitForStarted() || !picture.waitForReadyRead(20000)) {
        out << "no fed microphone, XTest keyboard or picture window\n";
        return 1;
    }

    // Timed as the bytes arrive, on the wall clock the program's log uses.
    QList<int> headAt, bodyAt;
    QList<qsizetype> bodyBytes;
    QObject::connect(&backend.http(), &localbackend::HttpServer::requestHeadReceived, &backend,
                     [&](const QByteArray &, const QString &path) {
                         if (path == QLatin1String("/chat"))
                             headAt.append(msOfDay());
                     });
    QObject::connect(&backend.http(), &localbackend::HttpServer::requestReceived, &backend,
                     [&](const localbackend::HttpRequest &request) {
                         if (request.path != QLatin1String("/chat"))
                             return;
                         bodyAt.append(msOfDay());
                         bodyBytes.append(request.body.size());
                         backend.http().clearRequests();
                     });

    QString output;
    // The program's own log, in the home made for it here.
    const QString logPath = AppPaths::logsDir() + QStringLiteral("/olto-debug.log");
    QProcess olto;
    bench::prepareRealProgram(olto);
    QObject::connect(&olto, &QProcess::readyReadStandardOutput, &olto, [&] {
        output = (output + QString::fromUtf8(olto.readAllStandardOutput())).right(20000);
    });
    const QString program = bench::realProgramPath();
    if (overTls) {
        olto.start(QStringLiteral("unshare"),
                   {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                    "mount --bind \"$1\" /etc/ssl/certs && shift && exec \"$@\"", "sh", trustFolder.path(), program});
    } else {
        olto.start(program, {});
    }
    const auto stopAll = [&] {
        test::stopProgram(olto);
        feeder.stop();
        keyboard.close();
        picture.closeWriteChannel();
        if (!picture.waitForFinished(3000))
            picture.kill();
    };
    if (!bench::waitFor([&] { return output.contains(QStringLiteral("🔑 Pindle start — ")); }, 30000)) {
        out << "olto did not start its companion" << (overTls ? " (its own mount namespace needs root)" : "")
            << ":\n" << output.right(2000) << "\n";
        stopAll();
        return 1;
    }
    bench::waitFor([] { return false; }, 4000); // start-up, the permission poll, the overlays' first frames

    // Per turn (index 1 = the second turn), over all runs.
    QList<QList<double>> resultToBody(turns), resultToHead(turns);
    QList<qsizetype> turnBytes(turns);
    int completeRuns = 0;
    for (int run = 0; run < runs; ++run) {
        backend.clearChatReplyQueue();
        for (int i = 0; i < turns; ++i) {
            LocalBackend::ChatTurn turn;
            turn.toolCalls = {{QStringLiteral("toolu_%1_%2").arg(run).arg(i), QStringLiteral("take_screenshot"),
                               QJsonObject()}};
            turn.stopReason = QStringLiteral("tool_use");
            backend.queueChatTurn(turn);
        }
        headAt.clear();
        bodyAt.clear();
        bodyBytes.clear();
        const int startsBefore = readLog(logPath).starts;
        if (!test::holdChordUntilHeard(backend, keyboard, QStringLiteral("Sort the photos on my screen by colour."))) {
            out << "run " << run + 1 << ": the chord was not heard\n" << output.right(1500) << "\n";
            continue;
        }
        LoggedInteraction logged;
        // The log is read seldom while bodies still come: this thread also times their arrival.
        QElapsedTimer sinceRead;
        sinceRead.start();
        const bool hasEnded = bench::waitFor(
            [&] {
                if (bodyAt.size() < turns && sinceRead.elapsed() < 500)
                    return false;
                sinceRead.restart();
                logged = readLog(logPath);
                return logged.starts > startsBefore && logged.hasEnded;
            },
            240000);
        if (!hasEnded || !logged.wentToAgent || logged.failedScreenshots > 0 || bodyAt.size() != turns
            || logged.screenshotResults.size() != turns) {
            out << "run " << run + 1 << ": " << (hasEnded ? "ended" : "did not end") << ", "
                << (logged.wentToAgent ? "agent" : "not the agent") << ", " << bodyAt.size() << " bodies, "
                << logged.screenshotResults.size() << " screenshots (" << logged.failedScreenshots << " failed)\n"
                << output.right(1500) << "\n";
            continue;
        }
        ++completeRuns;
        for (int i = 1; i < turns; ++i) {
            resultToBody[i].append(msBetween(logged.screenshotResults[i - 1], bodyAt[i]));
            resultToHead[i].append(msBetween(logged.screenshotResults[i - 1], headAt.value(i)));
            turnBytes[i] = bodyBytes[i];
        }
        bench::waitFor([] { return false; }, 2000); // the closing words spoken, the task's card put away
    }
    stopAll();

    const QSize screen = QGuiApplication::primaryScreen()->size();
    out << "the real olto: " << turns << " model turns, each a screenshot of a busy " << screen.width() << "×"
        << screen.height() << " screen; " << completeRuns << " of " << runs << " runs"
        << (overTls ? (offersHttp2 ? "; over TLS, HTTP/2 offered" : "; over TLS, HTTP/1.1") : "") << "\n";
    if (completeRuns == 0)
        return 1;
    const int oneMegabyte = nearestTurn(turnBytes, 1 << 20), sixMegabytes = nearestTurn(turnBytes, 6 << 20);
    out << "turn  body bytes  tool result → body received, ms min / median / max  (→ head, median)\n";
    for (int i = 1; i < turns; ++i) {
        out << qSetFieldWidth(4) << i + 1 << qSetFieldWidth(0) << "  " << qSetFieldWidth(10) << turnBytes[i]
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(50) << spread(resultToBody[i]) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(17) << QString::number(bench::median(resultToHead[i]), 'f', 0)
            << qSetFieldWidth(0) << (i == oneMegabyte ? "  (1 MB)" : i == sixMegabytes ? "  (6 MB)" : "") << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does first thing.
    olto::keepFreedMemoryForReuse();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.contains("--picture"))
        return runPictureWindow(argc, argv);
    const bool isProgram = arguments.contains("--program");
    // The program's mode drives a desktop (its keyboard, its screen); the in-process one needs none.
    const std::unique_ptr<QCoreApplication> application =
        isProgram ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    int runs = 5;
    for (const QString &argument : arguments)
        if (argument.toInt() > 0)
            runs = argument.toInt();
    const bool overTls = arguments.contains("--tls") || arguments.contains("--tls-http2");
    if (isProgram) {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull()) {
            out << "run it inside scripts/desktop-session (an X11 display and a fed microphone)\n";
            return 1;
        }
        return runProgram(runs, overTls, arguments.contains("--tls-http2"), out);
    }

    test::TemporaryHome home;
    test::FakeSecretStore secrets;
    secrets.install();
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    const auto onServer = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };

    QElapsedTimer clock;
    clock.start();
    Received received;
    LocalBackend *backend = nullptr;
    bool isListening = false;
    onServer([&] {
        backend = new LocalBackend;
        isListening = backend->start();
        // Timed where the bytes arrive, not when the client's thread next gets to it.
        QObject::connect(&backend->http(), &localbackend::HttpServer::requestHeadReceived, backend,
                         [&](const QByteArray &, const QString &path) {
                             if (path != QLatin1String("/chat"))
                                 return;
                             QMutexLocker lock(&received.mutex);
                             received.headAt.append(clock.nsecsElapsed());
                         });
        QObject::connect(&backend->http(), &localbackend::HttpServer::requestReceived, backend,
                         [&](const localbackend::HttpRequest &request) {
                             if (request.path != QLatin1String("/chat"))
                                 return;
                             const qint64 at = clock.nsecsElapsed();
                             backend->http().clearRequests();
                             QMutexLocker lock(&received.mutex);
                             received.bodyAt.append(at);
                             received.bodyBytes.append(request.body.size());
                         });
    });
    if (!isListening) {
        out << "the local backend could not start\n";
        return 1;
    }
    TlsFront front;
    if (overTls) {
        const QString failure = front.start(backend->http().port(), arguments.contains("--tls-http2"));
        if (!failure.isEmpty()) {
            out << failure << "\n";
            return 1;
        }
        const QString proxyLine = QStringLiteral("OltoProxyBaseURL = %1\n");
        home.setInfo(backend->infoIni().replace(proxyLine.arg(backend->baseUrl().toString()),
                                                proxyLine.arg(QStringLiteral("https://127.0.0.1:%1").arg(front.port))));
    } else {
        home.setInfo(backend->infoIni());
    }

    const QByteArray jpeg = screenshotJpeg();
    // Per turn (index 1 = the second turn), over all runs.
    QList<QList<double>> resultToBody(turns), loop(turns), resultToHead(turns), serialise(turns), appended(turns);
    QList<qsizetype> bodyBytes(turns);
    QList<SentTurn> sent; // the latest run's
    for (int run = 0; run < runs; ++run) {
        onServer([&] {
            for (int i = 0; i < turns; ++i) {
                LocalBackend::ChatTurn turn;
                turn.toolCalls = {
                    {QStringLiteral("toolu_%1").arg(i), QStringLiteral("take_screenshot"), QJsonObject()}};
                turn.stopReason = QStringLiteral("tool_use");
                backend->queueChatTurn(turn);
            }
        });
        {
            QMutexLocker lock(&received.mutex);
            received.headAt.clear();
            received.bodyAt.clear();
            received.bodyBytes.clear();
        }

        ClaudeAPI claude(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        OltoAgentManager manager(&claude, nullptr);
        QList<qint64> toolResultAt;
        manager.toolExecutor()->setHandler(
            "take_screenshot", [&](AgentParsedToolCall call, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
                toolResultAt.append(clock.nsecsElapsed());
                co_return AgentToolExecutionResult{call.toolUseID, QStringLiteral("Screenshot 1568x980."), jpeg,
                                                   false};
            });
        // Marks when the loop hands each turn to the model client, to split loop and transport.
        QList<qint64> turnSentAt;
        sent.clear();
        manager.setTurnClient([&](QString systemPrompt, QList<QJsonObject> messages, QList<QJsonObject> tools,
                                  std::optional<QString> token, std::function<void(const QString &)> onTextChunk,
                                  CancelToken cancel) {
            turnSentAt.append(clock.nsecsElapsed());
            // Shares the loop's own messages: no copy, and nothing the loop does not hold anyway.
            sent.append({systemPrompt, messages, tools});
            return claude.sendAgentTurn(systemPrompt, messages, tools, token, onTextChunk, cancel);
        });
        // A plain event loop: a polling wait would add its own sleeps to every turn.
        QCoro::waitFor(manager.runNormalInteraction({}, "system", {}, "keep going", QStringLiteral("token"),
                                                    [](const QString &) {}, [](const QString &) {}, [] {},
                                                    OltoToolMode::guidedWalkthrough));

        QMutexLocker lock(&received.mutex);
        for (int i = 1; i < turns && i < received.bodyAt.size() && i - 1 < toolResultAt.size(); ++i) {
            resultToBody[i].append(double(received.bodyAt[i] - toolResultAt[i - 1]) / 1e6);
            resultToHead[i].append(double(received.headAt.value(i) - toolResultAt[i - 1]) / 1e6);
            loop[i].append(double(turnSentAt.value(i) - toolResultAt[i - 1]) / 1e6);
        }
    }
    // Serialised after all runs, so that the memory this takes is none the runs could reuse.
    {
        const ClaudeAPI reference(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        QMutexLocker lock(&received.mutex);
        for (int i = 1; i < turns && i < sent.size() && i < received.bodyBytes.size(); ++i) {
            const QJsonDocument body(reference.agentTurnBody(sent[i].systemPrompt, sent[i].messages, sent[i].tools));
            serialise[i].append(serialiseMilliseconds(body));
            // The client's own way: the previous turn's body kept, the new messages appended.
            double best = 1e9;
            for (int pass = 0; pass < 5; ++pass) {
                AgentTurnBytes previous =
                    reference.agentTurnJson(sent[i - 1].systemPrompt, sent[i - 1].messages, sent[i - 1].tools);
                QElapsedTimer timer;
                timer.start();
                const AgentTurnBytes next = reference.agentTurnJson(sent[i].systemPrompt, sent[i].messages,
                                                                    sent[i].tools, std::move(previous));
                best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
            }
            appended[i].append(best);
            bodyBytes[i] = received.bodyBytes[i];
            if (body.toJson(QJsonDocument::Compact).size() != bodyBytes[i]) {
                out << "turn " << i + 1 << ": the backend received another body than the one serialised\n";
                return 1;
            }
        }
    }

    out << "JPEG " << jpeg.size() << " bytes; " << turns << " model turns; " << runs << " runs"
        << (overTls ? (arguments.contains("--tls-http2") ? "; over TLS, HTTP/2 offered" : "; over TLS, HTTP/1.1") : "")
        << "\n";
    const int oneMegabyte = nearestTurn(bodyBytes, 1 << 20), sixMegabytes = nearestTurn(bodyBytes, 6 << 20);
    out << "turn  body bytes  result→body ms min / median / max  (loop ms)  (to head ms)  toJson ms  ratio  appended ms\n";
    bool withinGoal = true;
    for (int i = 1; i < turns; ++i) {
        if (resultToBody[i].isEmpty())
            continue;
        const double jsonMs = bench::median(serialise[i]);
        const double ratio = bench::median(resultToBody[i]) / jsonMs;
        withinGoal = withinGoal && ratio <= 3.0;
        out << qSetFieldWidth(4) << i + 1 << qSetFieldWidth(0) << "  " << qSetFieldWidth(10) << bodyBytes[i]
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(34) << spread(resultToBody[i]) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(9) << QString::number(bench::median(loop[i]), 'f', 2) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(12) << QString::number(bench::median(resultToHead[i]), 'f', 2)
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(9) << QString::number(jsonMs, 'f', 2)
            << qSetFieldWidth(0) << "  " << QString::number(ratio, 'f', 2) << "  " << qSetFieldWidth(11)
            << QString::number(bench::median(appended[i]), 'f', 2) << qSetFieldWidth(0)
            << (i == oneMegabyte ? "  (1 MB)" : i == sixMegabytes ? "  (6 MB)" : "") << "\n";
    }
    out << (withinGoal ? "goal met: every turn's median within 3x toJson\n" : "goal missed at some turn\n");

    onServer([&] { delete backend; });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
