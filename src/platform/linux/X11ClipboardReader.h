#pragma once

#include "platform/ClipboardReader.h"

namespace olto {

// Asks CLIPBOARD's owner over a connection of its own, on a worker thread, with one deadline for
// the whole read; the clipboard of this process (and any clipboard off X11) is read in place.
class X11ClipboardReader : public ClipboardReader {
public:
    QFuture<std::optional<ClipboardContents>> read(const QStringList &formats, double timeoutSeconds) override;
};

} // namespace olto
