#pragma once

#include "platform/PrimarySelection.h"

namespace olto {

// Reads PRIMARY on our private X connection and waits at most `timeoutSeconds` for the owner's
// answer, so a hung owner costs a short pause, not a frozen GUI thread.
class X11PrimarySelection : public PrimarySelection {
public:
    explicit X11PrimarySelection(double timeoutSeconds = 0.5);
    std::optional<QString> text() override;
    std::optional<QString> textOwnedBy(const ActiveWindowInfo &activeWindow) override;
    // Through Qt's clipboard, which answers the other applications' requests for as long as we
    // own the selection.
    bool setText(const QString &text) override;

    // Whether the selection owner `owner` belongs to the application of `activeWindow`: the
    // same X client (window ids share the client's id bits above `resourceIdMask`) or the same
    // process by _NET_WM_PID.
    static bool isSameApplication(unsigned long owner, qint64 ownerProcessId, const ActiveWindowInfo &activeWindow,
                                  unsigned long resourceIdMask);

private:
    std::optional<QByteArray> convert(const char *targetName);

    double m_timeoutSeconds;
    unsigned long m_window = 0;
};

} // namespace olto
