// A small window for the desktop tests of the focused-field functions: a line edit with a
// placeholder and a description, a read-only text area, an editable combo box and a button. It
// runs as its own process so that our accessibility queries reach another application, and takes
// one command per line on stdin, answering one line on stdout:
//   focus <name>              focus a control (lineedit, textarea, combo, button)
//   set <name> <text>         replace a control's text
//   select <name> <start> <n> select n characters
//   text <name>               answer "text <the control's text>"
//   primary <text>            own the PRIMARY selection with that text
//   lastkey                   answer "lastkey <the last non-modifier key, e.g. Ctrl+V>"
// Every other command answers "ok" once done, or "error <why>".
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

class LastKeyFilter : public QObject {
public:
    QString lastKey;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const int code = key->key();
            if (code != Qt::Key_Control && code != Qt::Key_Alt && code != Qt::Key_Shift && code != Qt::Key_Meta
                && code != Qt::Key_Super_L && code != Qt::Key_Super_R)
                lastKey = QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText);
        }
        return QObject::eventFilter(watched, event);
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
    LastKeyFilter filter;
    app.installEventFilter(&filter);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Focus target"));
    auto *layout = new QVBoxLayout(&window);
    auto *lineEdit = new QLineEdit;
    lineEdit->setObjectName(QStringLiteral("lineedit"));
    lineEdit->setPlaceholderText(QStringLiteral("Ask anything"));
    lineEdit->setAccessibleName(QStringLiteral("Query"));
    lineEdit->setAccessibleDescription(QStringLiteral("Search field"));
    auto *textArea = new QPlainTextEdit;
    textArea->setObjectName(QStringLiteral("textarea"));
    textArea->setPlainText(QStringLiteral("Read-only notes"));
    textArea->setReadOnly(true);
    textArea->setAccessibleName(QStringLiteral("Notes"));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("combo"));
    combo->setEditable(true);
    combo->addItems({QStringLiteral("first"), QStringLiteral("second")});
    combo->lineEdit()->setAccessibleName(QStringLiteral("Choice"));
    auto *button = new QPushButton(QStringLiteral("Send"));
    button->setObjectName(QStringLiteral("button"));
    layout->addWidget(lineEdit);
    layout->addWidget(textArea);
    layout->addWidget(combo);
    layout->addWidget(button);
    window.resize(400, 300);
    window.move(100, 100);
    window.show();
    window.activateWindow();

    auto widget = [&](const QString &name) -> QWidget * { return window.findChild<QWidget *>(name); };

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
            const QString name = line.section(QLatin1Char(' '), 1, 1);
            const QString rest = line.section(QLatin1Char(' '), 2);
            QWidget *target = widget(name);
            if (command == QLatin1String("focus") && target) {
                window.activateWindow();
                window.raise();
                target->setFocus(Qt::OtherFocusReason);
                reply(QStringLiteral("ok"));
            } else if (command == QLatin1String("set") && qobject_cast<QLineEdit *>(target)) {
                qobject_cast<QLineEdit *>(target)->setText(rest);
                reply(QStringLiteral("ok"));
            } else if (command == QLatin1String("select") && qobject_cast<QLineEdit *>(target)) {
                qobject_cast<QLineEdit *>(target)->setSelection(rest.section(QLatin1Char(' '), 0, 0).toInt(),
                                                                rest.section(QLatin1Char(' '), 1, 1).toInt());
                reply(QStringLiteral("ok"));
            } else if (command == QLatin1String("text") && qobject_cast<QLineEdit *>(target)) {
                reply(QStringLiteral("text ") + qobject_cast<QLineEdit *>(target)->text());
            } else if (command == QLatin1String("primary")) {
                QGuiApplication::clipboard()->setText(line.section(QLatin1Char(' '), 1), QClipboard::Selection);
                reply(QStringLiteral("ok"));
            } else if (command == QLatin1String("clipboard")) {
                // What a user copies from a rich application: text, rich text, the application's
                // own format and a picture too large for one transfer.
                const QString text = line.section(QLatin1Char(' '), 1);
                auto *copied = new QMimeData;
                copied->setText(text);
                copied->setHtml(QStringLiteral("<b>") + text + QStringLiteral("</b>"));
                copied->setData(QStringLiteral("application/x-target-item"), text.toUtf8());
                QImage picture(1024, 1024, QImage::Format_RGB32);
                quint32 noise = 12345;
                for (int y = 0; y < picture.height(); ++y) {
                    auto *row = reinterpret_cast<quint32 *>(picture.scanLine(y));
                    for (int x = 0; x < picture.width(); ++x)
                        row[x] = (noise = noise * 1664525u + 1013904223u) | 0xff000000u;
                }
                copied->setImageData(picture);
                QGuiApplication::clipboard()->setMimeData(copied, QClipboard::Clipboard);
                reply(QStringLiteral("ok"));
            } else if (command == QLatin1String("lastkey")) {
                reply(QStringLiteral("lastkey ") + filter.lastKey);
            } else {
                reply(QStringLiteral("error unknown command: ") + line);
            }
        }
    });
    reply(QStringLiteral("ready"));
    return app.exec();
}
