#pragma once

#include "overlay/ScreenAnnotation.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPainter;

namespace olto {

class AnimatedValue;

// One mark of a display's annotation layer. It draws itself in once, when made: the outline
// traced from 0 to 1 over 0.7 s, the caption fading in from 0.55 s to 0.8 s. Geometry is drawn
// as stored, in display-local points; the caption stays on the display's usable area (the whole
// layer unless set). GUI thread only.
class AnnotationShapeView : public QObject {
    Q_OBJECT
public:
    static constexpr double drawInDuration = 0.7;
    static constexpr double labelDelay = 0.55;
    static constexpr double labelFadeDuration = 0.25;
    // Beyond this many points from the display's origin a coordinate is treated as garbage.
    static constexpr double maxCoordinate = 100000;
    // Marks larger than this (in square points) are drawn afresh each frame instead of kept.
    static constexpr double maxCachedArea = 4096.0 * 2160.0;

    AnnotationShapeView(const ScreenAnnotation &annotation, QSizeF containerSize, QObject *parent = nullptr);
    ~AnnotationShapeView() override;

    // Starts the draw-in (once).
    void animateIn();

    const ScreenAnnotation &annotation() const { return m_annotation; }
    // Keeps the drawing state; only the geometry or caption is new.
    void setAnnotation(const ScreenAnnotation &annotation);
    void setContainerSize(QSizeF size);
    // The part of the layer a caption may take (outside it lie the desktop's panels); empty: all.
    // The caller repaints what moved.
    void setUsableArea(const QRectF &area);
    double drawProgress() const;
    double labelOpacity() const;

    void paint(QPainter &painter) const;
    // Everything this mark can cover, glow and caption included.
    QRectF bounds() const;
    // Where its caption chip is drawn; none without a caption.
    std::optional<QRectF> captionRect() const;

    // The drawing itself, for any progress.
    static QColor accentColor();
    static void paint(QPainter &painter, const ScreenAnnotation &annotation, QSizeF containerSize,
                      double drawProgress, double labelOpacity, const QRectF &usableArea = {});
    static QRectF bounds(const ScreenAnnotation &annotation, QSizeF containerSize, const QRectF &usableArea = {});
    // The outline in the order it is traced (an arrow: shaft, barb A, barb B); empty when the
    // geometry is not finite or absurdly large.
    static QPainterPath outline(const ScreenAnnotation::Kind &kind);
    // The arrow's start as drawn: the given one, or one derived from the end.
    static LocalPoint arrowStart(const ScreenAnnotation::Arrow &arrow);
    // The first `fraction` of `path`'s length, curves flattened to lines.
    static QPainterPath trimmed(const QPainterPath &path, double fraction);
    // Where the caption chip's centre goes; none without a caption. Where the designed place
    // would put the chip (partly) outside `usableArea` (empty: the whole layer), it goes to the
    // other side of its mark, or is moved inside by the least amount.
    static std::optional<QPointF> chipCentre(const ScreenAnnotation &annotation, QSizeF containerSize,
                                             const QRectF &usableArea = {});
    static QSizeF chipSize(const QString &label);

signals:
    void changed();

private:
    ScreenAnnotation m_annotation;
    QSizeF m_containerSize;
    QRectF m_usableArea;
    AnimatedValue *m_drawProgress;
    AnimatedValue *m_labelOpacity;
    bool m_didAnimateIn = false;
    // The mark as last drawn, and what it was drawn from.
    struct Rendering {
        QImage image;
        QRect area;
        double ratio = 0;
        double drawProgress = -1;
        double labelOpacity = -1;
        ScreenAnnotation annotation;
        QRectF usableArea;
    };
    mutable Rendering m_rendering;
};

} // namespace olto
