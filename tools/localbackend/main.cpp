#include "localbackend/DemoReplies.h"
#include "localbackend/LocalBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>

// olto-localbackend [--port N] [--info-file PATH] [--account EMAIL:PASSWORD]... [--demos | --demo NAME]
// olto-localbackend --list-demos
// Serves the local backend on 127.0.0.1 and writes the Info.ini lines that point Olto at it.
// Each --account is a confirmed user of the local sign-in service (scripts/run passes the
// development account the README documents). With --demos each hold of the talk keys plays the
// next demo reply; --demo NAME plays that one every time.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "Port to listen on (0 = any free port).", "port", "0"});
    parser.addOption({"info-file", "Write the Info.ini override for Olto to this file.", "path"});
    parser.addOption({"account", "A confirmed user of the local sign-in service (repeatable).", "email:password"});
    parser.addOption({"demos", "Each speech session plays the next demo reply."});
    parser.addOption({"demo", "Each speech session plays this demo reply.", "name"});
    parser.addOption({"list-demos", "Print the demo replies and exit."});
    parser.process(app);

    if (parser.isSet("list-demos")) {
        QTextStream out(stdout);
        for (const localbackend::DemoReplies::Demo &demo : localbackend::DemoReplies::demos())
            out << demo.name << "\t\"" << demo.phrase << "\"\t" << demo.description << "\n";
        return 0;
    }

    localbackend::LocalBackend backend;
    if (!backend.start(quint16(parser.value("port").toUInt()))) {
        QTextStream(stderr) << "olto-localbackend: cannot listen on 127.0.0.1\n";
        return 1;
    }
    for (const QString &account : parser.values("account")) {
        const qsizetype colon = account.indexOf(QLatin1Char(':'));
        if (colon <= 0 || colon == account.size() - 1) {
            QTextStream(stderr) << "olto-localbackend: --account needs EMAIL:PASSWORD\n";
            return 1;
        }
        backend.auth().addUser(account.left(colon), account.mid(colon + 1));
    }
    if (parser.isSet("demo") || parser.isSet("demos")) {
        if (!backend.playDemos(parser.value("demo"))) {
            QTextStream(stderr) << "olto-localbackend: no demo named \"" << parser.value("demo")
                                << "\" (see --list-demos)\n";
            return 1;
        }
    }
    if (parser.isSet("info-file")) {
        QFile file(parser.value("info-file"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream(stderr) << "olto-localbackend: cannot write " << file.fileName() << "\n";
            return 1;
        }
        file.write(backend.infoIni().toUtf8());
    }
    QTextStream(stdout) << "olto-localbackend listening on " << backend.baseUrl().toString() << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
