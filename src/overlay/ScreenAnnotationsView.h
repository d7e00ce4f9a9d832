#pragma once

#include "overlay/ScreenAnnotation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QUuid>

class QPainter;

namespace olto {

class AnnotationShapeView;

// The annotation layer of one display: one mark per id, drawn in list order. A mark keeps its
// state while its id stays in the list; a new id draws itself in; a removed one vanishes at once.
class ScreenAnnotationsView : public QObject {
    Q_OBJECT
public:
    explicit ScreenAnnotationsView(QSizeF containerSize, QObject *parent = nullptr);

    // The part of the display a caption may take; empty: all of it.
    void setUsableArea(const QRectF &area);
    // The annotations of this display only, in order.
    void setAnnotations(const QList<ScreenAnnotation> &annotations);
    QList<ScreenAnnotation> annotations() const;
    AnnotationShapeView *shapeView(const QUuid &id) const { return m_views.value(id); }

    // Where the marks' caption chips are drawn.
    QList<QRectF> captionRects() const;

    void paint(QPainter &painter, const QRect &dirty) const;
    QRegion drawnRegion() const;

signals:
    void repaintNeeded(const QRegion &region);

private:
    QSizeF m_containerSize;
    QRectF m_usableArea;
    QList<QUuid> m_order;
    QHash<QUuid, AnnotationShapeView *> m_views;
};

} // namespace olto
