#pragma once

#include <QRectF>

namespace olto {

// Where a label goes beside what it marks (the cursor's bubble, an annotation's caption chip):
// on the part of its display a person can see, which is the area the desktop leaves free of its
// panels (docks and task bars count as outside), not the whole display. Display-local points.
class MarkPlacement {
public:
    // Each axis on its own: `preferred` where it stays inside `area`; else the `mirrored` place
    // on the other side of the mark when that stays inside; else whichever of the two leaves the
    // area by less, moved inside by the least amount.
    // A label larger than the area on an axis keeps its start (left or top) at the area's edge,
    // so it reads from its beginning.
    static QRectF place(const QRectF &preferred, const QRectF &mirrored, const QRectF &area);
};

} // namespace olto
