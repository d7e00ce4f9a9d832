#pragma once

#include "platform/ClipboardReader.h"

#include <QThreadPool>

namespace olto {

// Asks CLIPBOARD's owner over a connection of its own, on threads of its own, with one deadline
// for the whole read; the clipboard of this process (and any clipboard off X11) is read in place.
class X11ClipboardReader : public ClipboardReader {
public:
    X11ClipboardReader();
    QFuture<std::optional<ClipboardContents>> read(const QStringList &formats, double timeoutSeconds) override;

private:
    // Not Qt's shared pool: a read holds its thread for as long as the owner keeps silent, and the
    // GUI thread itself waits for that pool (Qt converts and scales images on it, the cursor's
    // painting among them). On a one-core machine the pool has one thread.
    QThreadPool m_readThreads;
};

} // namespace olto
