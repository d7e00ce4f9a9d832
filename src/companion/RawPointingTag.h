#pragma once

#include "core/ScreenGeometry.h"

#include <QString>
#include <optional>

namespace olto {

// One POINT tag of a model reply, in the pixels of the screenshot sent with the request.
struct RawPointingTag {
    // Always present in tags the reply parser makes.
    std::optional<PixelPoint> coordinate;
    // Trimmed of spaces and tabs (a trailing line break stays).
    std::optional<QString> elementLabel;
    // The ":screenN" suffix, counting from 1 in the order of the screenshots sent.
    std::optional<qint64> screenNumber;

    bool operator==(const RawPointingTag &) const = default;
};

} // namespace olto
