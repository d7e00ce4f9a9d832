#include "support/EarlierClipboard.h"

#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

namespace olto::test {

namespace {
const char *const earlierText = "copied earlier";
const char *const earlierHtml = "<b>copied earlier</b>";
} // namespace

void EarlierClipboard::put()
{
    auto *earlier = new QMimeData;
    earlier->setText(QString::fromLatin1(earlierText));
    earlier->setHtml(QString::fromLatin1(earlierHtml));
    QGuiApplication::clipboard()->setMimeData(earlier, QClipboard::Clipboard);
}

QString EarlierClipboard::heldAgainWithout(const QString &secret)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!QTest::qWaitFor([&] { return clipboard->text(QClipboard::Clipboard) == QLatin1String(earlierText); },
                         realTimeBound(10000)))
        return QStringLiteral("the clipboard holds \"%1\", not the earlier copy").arg(clipboard->text(QClipboard::Clipboard));
    const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard);
    if (!held)
        return QStringLiteral("the clipboard holds nothing");
    if (!held->html().contains(QLatin1String(earlierHtml)))
        return QStringLiteral("the earlier rich text is gone: ") + held->html();
    for (const QString &format : held->formats()) {
        if (held->data(format).contains(secret.toUtf8()))
            return QStringLiteral("the secret is on the clipboard as ") + format;
    }
    return QString();
}

} // namespace olto::test
