#include "app/SymbolImageProvider.h"

#include "app/OltoDebugLog.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>
#include <QUrlQuery>

namespace olto {

namespace {
// Product symbol names and the vendored icon drawn for each.
const QHash<QString, QString> &symbolFiles()
{
    static const QHash<QString, QString> files = {
        {QStringLiteral("xmark"), QStringLiteral("x-lg")},
        // the walkthrough panels
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("window-stack")},
        {QStringLiteral("macwindow.on.rectangle"), QStringLiteral("window-desktop")},
        {QStringLiteral("text.cursor"), QStringLiteral("cursor-text")},
        {QStringLiteral("envelope.fill"), QStringLiteral("envelope-fill")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock-fill")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("question-circle")},
        {QStringLiteral("AppIcon"), QStringLiteral("olto-app-icon")},
        {QStringLiteral("brain"), QStringLiteral("olto-brain")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamation-triangle")},
        {QStringLiteral("music.note"), QStringLiteral("music-note")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-slash")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("plus-circle-fill")},
        {QStringLiteral("tray.full.fill"), QStringLiteral("inboxes-fill")},
        {QStringLiteral("square.grid.2x2.fill"), QStringLiteral("grid-fill")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("check-circle")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("wifi-off")},
        {QStringLiteral("person.2.fill"), QStringLiteral("people-fill")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("magic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("files")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop-circle-fill")},
        // The panel and its pages.
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("house.fill"), QStringLiteral("house-fill")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("sparkles"), QStringLiteral("stars")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic-fill")},
        {QStringLiteral("mic"), QStringLiteral("mic")},
        {QStringLiteral("power"), QStringLiteral("power")},
        {QStringLiteral("video.fill"), QStringLiteral("camera-video-fill")},
        {QStringLiteral("play.fill"), QStringLiteral("play-fill")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause-fill")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop-fill")},
        {QStringLiteral("forward.fill"), QStringLiteral("fast-forward-fill")},
        {QStringLiteral("backward.fill"), QStringLiteral("rewind-fill")},
        {QStringLiteral("pencil.and.outline"), QStringLiteral("pencil-square")},
        {QStringLiteral("pencil"), QStringLiteral("pencil")},
        {QStringLiteral("paintbrush.pointed"), QStringLiteral("brush")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("gear-fill")},
        {QStringLiteral("bolt.fill"), QStringLiteral("lightning-fill")},
        {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("record-circle")},
        {QStringLiteral("puzzlepiece.extension.fill"), QStringLiteral("puzzle-fill")},
        {QStringLiteral("plus"), QStringLiteral("plus-lg")},
        {QStringLiteral("person.circle"), QStringLiteral("person-circle")},
        {QStringLiteral("person.circle.fill"), QStringLiteral("person-fill")},
        {QStringLiteral("macwindow"), QStringLiteral("window")},
        {QStringLiteral("hand.raised"), QStringLiteral("olto-hand-raised")},
        {QStringLiteral("hand.point.up.left.fill"), QStringLiteral("hand-index-fill")},
        {QStringLiteral("eye"), QStringLiteral("eye")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-fill-exclamation")},
        {QStringLiteral("arrow.uturn.left.circle.fill"), QStringLiteral("arrow-left-circle-fill")},
        {QStringLiteral("app.dashed"), QStringLiteral("app")},
        {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("stack")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("box-arrow-right")},
        {QStringLiteral("message.fill"), QStringLiteral("chat-fill")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("file-text-fill")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("waveform"), QStringLiteral("soundwave")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("files")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop-circle-fill")},
    };
    return files;
}

const QString kIconFolder = QStringLiteral(":/olto/icons/");
} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

std::optional<QString> SymbolImageProvider::resourcePath(const QString &name)
{
    const auto it = symbolFiles().constFind(name);
    if (it == symbolFiles().constEnd())
        return std::nullopt;
    return kIconFolder + *it + QStringLiteral(".svg");
}

QString SymbolImageProvider::fallbackResourcePath()
{
    return kIconFolder + QStringLiteral("question-circle.svg");
}

QImage SymbolImageProvider::render(const QString &name, const QColor &color, const QSize &size, bool *isKnown,
                                   const QString &fallbackName)
{
    const auto path = resourcePath(name);
    if (isKnown)
        *isKnown = path.has_value();
    QString file(path.value_or(resourcePath(fallbackName).value_or(fallbackResourcePath())));
    return renderFile(file, color, size);
}

QImage SymbolImageProvider::renderFile(const QString &filePath, const QColor &color, const QSize &size)
{
    QFile file(filePath);
    QByteArray svg;
    if (file.open(QIODevice::ReadOnly))
        svg = file.readAll();
    // The icons paint in "currentColor"; the tint replaces it, its alpha becomes the opacity.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const QSize target = size.isValid() && !size.isEmpty() ? size : QSize(64, 64);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!renderer.isValid())
        return image;
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(target, Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF((target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2), drawn));
    return image;
}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    const QString name = QUrl::fromPercentEncoding(id.left(query < 0 ? id.size() : query).toUtf8());
    QColor color(Qt::black);
    QString fallbackName;
    if (query >= 0) {
        const QUrlQuery items(id.mid(query + 1));
        const QColor parsed(QLatin1Char('#') + items.queryItemValue(QStringLiteral("color")));
        if (parsed.isValid())
            color = parsed;
        fallbackName = items.queryItemValue(QStringLiteral("fallback"), QUrl::FullyDecoded);
    }
    bool isKnown = true;
    QImage image = render(name, color, requestedSize, &isKnown, fallbackName);
    if (!isKnown) {
        QMutexLocker lock(&m_mutex);
        if (!m_reportedUnknown.contains(name)) {
            m_reportedUnknown.insert(name);
            // Skill icons are an open set and name their own stand-in; other names are our mistakes.
            const QString drawn = resourcePath(fallbackName) ? QStringLiteral("\"%1\"").arg(fallbackName)
                                                             : QStringLiteral("a question mark");
            OltoDebugLog::shared().log(OltoDebugLog::Category::info,
                                       QStringLiteral("Unknown symbol \"%1\"; drawing %2").arg(name, drawn));
        }
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace olto
