#pragma once

#include <QHash>
#include <QMutex>
#include <QQuickImageProvider>
#include <QSet>

namespace olto {

// Serves the product's symbol names ("xmark", "envelope.fill"…) as images, drawn from the SVGs
// vendored in resources/icons and tinted with the colour in the id: "image://symbol/<name>?color=AARRGGBB".
// An unknown name draws a question mark and leaves a line in the debug log, once per name.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The resource path of a symbol, or none when the name is unknown.
    static std::optional<QString> resourcePath(const QString &name);
    static QString fallbackResourcePath();
    // Draws a symbol; `isKnown` tells whether a stand-in was used: `fallbackName` when that one is
    // known, else the question mark. The id may name the stand-in: "…?color=…&fallback=<name>".
    static QImage render(const QString &name, const QColor &color, const QSize &size, bool *isKnown = nullptr,
                         const QString &fallbackName = QString());

private:
    static QImage renderFile(const QString &filePath, const QColor &color, const QSize &size);

    QMutex m_mutex; // images are requested from the scene graph's loader thread
    QSet<QString> m_reportedUnknown;
};

} // namespace olto
