#include "overlay/ScreenAnnotationsView.h"

#include "overlay/AnnotationShapeView.h"

#include <QPainter>
#include <QSet>

namespace olto {

namespace {
QRegion regionOf(const QRectF &rect)
{
    return rect.isEmpty() ? QRegion() : QRegion(rect.toAlignedRect());
}
} // namespace

ScreenAnnotationsView::ScreenAnnotationsView(QSizeF containerSize, QObject *parent)
    : QObject(parent), m_containerSize(containerSize)
{
}

void ScreenAnnotationsView::setUsableArea(const QRectF &area)
{
    if (area == m_usableArea)
        return;
    m_usableArea = area;
    QRegion dirty;
    for (AnnotationShapeView *view : std::as_const(m_views)) {
        dirty += regionOf(view->bounds());
        view->setUsableArea(area);
        dirty += regionOf(view->bounds());
    }
    if (!dirty.isEmpty())
        emit repaintNeeded(dirty);
}

void ScreenAnnotationsView::setAnnotations(const QList<ScreenAnnotation> &annotations)
{
    QRegion dirty;
    QList<QUuid> order;
    QSet<QUuid> kept;
    for (const ScreenAnnotation &annotation : annotations) {
        if (kept.contains(annotation.id))
            continue; // one mark per id
        kept.insert(annotation.id);
        order.append(annotation.id);
        if (AnnotationShapeView *view = m_views.value(annotation.id)) {
            dirty += regionOf(view->bounds());
            view->setAnnotation(annotation);
            dirty += regionOf(view->bounds());
            continue;
        }
        auto *view = new AnnotationShapeView(annotation, m_containerSize, this);
        view->setUsableArea(m_usableArea);
        m_views.insert(annotation.id, view);
        connect(view, &AnnotationShapeView::changed, this, [this, view] { emit repaintNeeded(regionOf(view->bounds())); });
        view->animateIn();
    }
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        dirty += regionOf(it.value()->bounds());
        delete it.value();
        it = m_views.erase(it);
    }
    m_order = order;
    if (!dirty.isEmpty())
        emit repaintNeeded(dirty);
}

QList<ScreenAnnotation> ScreenAnnotationsView::annotations() const
{
    QList<ScreenAnnotation> list;
    for (const QUuid &id : m_order)
        list.append(m_views.value(id)->annotation());
    return list;
}

QList<QRectF> ScreenAnnotationsView::captionRects() const
{
    QList<QRectF> rects;
    for (const QUuid &id : m_order)
        if (const auto rect = m_views.value(id)->captionRect())
            rects.append(*rect);
    return rects;
}

void ScreenAnnotationsView::paint(QPainter &painter, const QRect &dirty) const
{
    for (const QUuid &id : m_order) {
        const AnnotationShapeView *view = m_views.value(id);
        if (view->bounds().intersects(dirty))
            view->paint(painter);
    }
}

QRegion ScreenAnnotationsView::drawnRegion() const
{
    QRegion region;
    for (const AnnotationShapeView *view : m_views)
        region += regionOf(view->bounds());
    return region;
}

} // namespace olto
