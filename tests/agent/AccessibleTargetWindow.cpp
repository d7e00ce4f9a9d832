// Another application for the desktop tests of the accessibility tools: "Don't Save" before
// "Save", a labelled line edit, a search field and a status label that has no press action but
// notes mouse presses. It answers one line per command on stdin:
//   log            answer "log <what happened, joined by ;>" ("pressed Save", "label click 30,9")
//   text <name>    answer "text <the line edit's text>" (name, search)
//   focus          activate the window and answer "ok"
// Every other command answers "error <the command>". With "--many N" the window also holds N
// small buttons ("Item 1"…) in a grid, for the tests and the benchmark of a large tree; with
// "--app-name NAME" the application is called NAME instead of "Accessible Target".
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

QStringList g_log;

class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        g_log << QStringLiteral("label click %1,%2").arg(event->position().x()).arg(event->position().y());
    }
};

void reply(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype nameIndex = arguments.indexOf(QStringLiteral("--app-name"));
    app.setApplicationName(nameIndex > 0 ? arguments.value(nameIndex + 1) : QStringLiteral("Accessible Target"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Accessible target"));
    auto *layout = new QFormLayout(&window);
    auto *dontSave = new QPushButton(QStringLiteral("Don't Save"));
    auto *save = new QPushButton(QStringLiteral("Save"));
    QObject::connect(dontSave, &QPushButton::clicked, [] { g_log << QStringLiteral("pressed Don't Save"); });
    QObject::connect(save, &QPushButton::clicked, [] { g_log << QStringLiteral("pressed Save"); });
    auto *name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    auto *nameLabel = new QLabel(QStringLiteral("Full name"));
    nameLabel->setBuddy(name);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    auto *status = new StatusLabel(QStringLiteral("Status: ready"));
    status->setFixedSize(160, 30);
    layout->addRow(dontSave, save);
    layout->addRow(nameLabel, name);
    layout->addRow(search);
    layout->addRow(status);
    const qsizetype manyIndex = arguments.indexOf(QStringLiteral("--many"));
    const int many = manyIndex > 0 ? arguments.value(manyIndex + 1).toInt() : 0;
    if (many > 0) {
        auto *grid = new QWidget;
        auto *gridLayout = new QGridLayout(grid);
        gridLayout->setSpacing(0);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        const int columns = 50;
        for (int i = 0; i < many; ++i) {
            auto *item = new QPushButton(QStringLiteral("Item %1").arg(i + 1));
            item->setFixedSize(36, 18);
            gridLayout->addWidget(item, i / columns, i % columns);
        }
        layout->addRow(grid);
    }
    window.setGeometry(100, 100, many > 0 ? 1820 : 400, many > 0 ? 960 : 300);
    window.show();
    window.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(count));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            if (command == QLatin1String("log")) {
                reply(QStringLiteral("log ") + g_log.join(QLatin1Char(';')));
            } else if (command == QLatin1String("text")) {
                auto *edit = window.findChild<QLineEdit *>(line.section(QLatin1Char(' '), 1, 1));
                reply(edit ? QStringLiteral("text ") + edit->text() : QStringLiteral("error ") + line);
            } else if (command == QLatin1String("focus")) {
                window.activateWindow();
                window.raise();
                reply(QStringLiteral("ok"));
            } else {
                reply(QStringLiteral("error ") + line);
            }
        }
    });
    reply(QStringLiteral("ready"));
    return app.exec();
}
