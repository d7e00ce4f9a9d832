#include "overlay/ScreenAnnotation.h"

namespace olto {

namespace {
// A rectangle with its size made non-negative by moving its origin.
template<typename Rect>
Rect standardized(Rect r)
{
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}
} // namespace

bool ScreenAnnotation::rectsEqual(const LocalRect &a, const LocalRect &b)
{
    return standardized(a) == standardized(b);
}

bool ScreenAnnotation::rectsEqual(const GlobalRect &a, const GlobalRect &b)
{
    return standardized(a) == standardized(b);
}

bool ScreenAnnotation::kindsEqual(const Kind &a, const Kind &b)
{
    if (a.index() != b.index())
        return false;
    if (const auto *box = std::get_if<Box>(&a))
        return rectsEqual(box->rect, std::get<Box>(b).rect);
    if (const auto *oval = std::get_if<Oval>(&a))
        return rectsEqual(oval->rect, std::get<Oval>(b).rect);
    if (const auto *arrow = std::get_if<Arrow>(&a)) {
        const Arrow &other = std::get<Arrow>(b);
        return arrow->start == other.start && arrow->end == other.end;
    }
    return std::get<Path>(a).points == std::get<Path>(b).points;
}

bool ScreenAnnotation::operator==(const ScreenAnnotation &other) const
{
    return id == other.id && kindsEqual(kind, other.kind) && label == other.label
        && rectsEqual(displayFrame, other.displayFrame);
}

} // namespace olto
