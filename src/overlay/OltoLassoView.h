#pragma once

#include "core/Scheduler.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <functional>

class QPainter;

namespace olto {

// What the lasso draws: a glowing trail behind the pointer that fades out, and every point the
// user drew since the lasso appeared. Points are in the lasso window's own coordinates (Qt's: origin
// top-left, y down), kept so from the first move to the region sent off. The window that shows it
// (`OltoLassoPanel`) feeds it moves and keys and asks it to paint. GUI thread only.
class OltoLassoView : public QObject {
    Q_OBJECT
public:
    struct TrailPoint {
        QPointF position;
        double birth = 0; // Scheduler::now() when it was added
    };

    static constexpr double fadeHold = 0.35;
    static constexpr double fadeOut = 0.45;
    static constexpr double maxPointAge = fadeHold + fadeOut;
    static constexpr double minPointSpacing = 4;
    static constexpr double fadeInterval = 1.0 / 30;
    static constexpr double strokeWidth = 3;
    static constexpr double glowRadius = 10;
    static constexpr double minVisibleAlpha = 0.01;

    explicit OltoLassoView(QObject *parent = nullptr);
    ~OltoLassoView() override;

    const QList<TrailPoint> &trail() const { return m_trail; }
    const QList<QPointF> &allDrawnPoints() const { return m_allDrawnPoints; }
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color) { m_strokeColor = color; }
    // Escape.
    std::function<void()> onCancel;

    // The pointer moved to `position`; false when it was too close to the last visible point.
    bool mouseMoved(QPointF position);
    // A key went down (a Qt::Key); only Escape does anything.
    void keyDown(int key);

    void startFadeTimer();
    void stopFadeTimer();
    bool isFadeTimerRunning() const { return m_fadeTimer.isActive(); }
    // Drops the points 0.8 s old or older and asks for a repaint (also when none went).
    void pruneTrail();

    // Opacity of a segment ending at a point of `age` seconds: 1 up to 0.35 s, then down to 0 at 0.8 s.
    static double segmentAlpha(double age);
    // The segment from point i − 1 to point i (1 ≤ i < count): the quadratic through the
    // midpoints, with point i as its control point, written as the equal cubic.
    static QPainterPath segmentPath(const QList<QPointF> &points, int i);

    // Draws the trail (no background). `withGlow` adds the soft halo, which needs real translucency.
    void paint(QPainter &painter, bool withGlow) const;
    // Where `paint` may touch pixels: the segments still visible, grown by the halo (or by the
    // stroke only without glow).
    QRectF paintedBounds(bool withGlow) const;
    // The same, segment by segment: a loop around most of a display covers little of its bounds.
    QRegion paintedRegion(bool withGlow) const;
    // The pixels the solid stroke covers: the window's shape when nothing blends it.
    QRegion strokeRegion() const;

signals:
    void displayNeeded();

private:
    // One segment with its halo drawn once at full strength; a frame only blends it at the
    // segment's alpha. A segment's shape is fixed once the point after it exists.
    struct SegmentSprite {
        QPointF start, control, end;
        QColor color;
        double devicePixelRatio = 1;
        QImage image;
        QPoint topLeft;
    };

    QList<QPointF> trailPositions() const;
    // The segment's area in the view, grown by what its pen reaches.
    static QRectF segmentBounds(const QPainterPath &path, bool withGlow);
    void drawStrokes(QPainter &painter, const QPainterPath &path, double alpha, bool withGlow) const;
    SegmentSprite renderSprite(const QPainterPath &path, double devicePixelRatio) const;

    QList<TrailPoint> m_trail;
    QList<QPointF> m_allDrawnPoints;
    QColor m_strokeColor = Qt::blue;
    ScheduledWork m_fadeTimer;
    // The visible segments' sprites of the last frame, in trail order.
    mutable QList<SegmentSprite> m_sprites;
};

} // namespace olto
