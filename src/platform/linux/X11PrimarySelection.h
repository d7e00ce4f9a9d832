#pragma once

#include "platform/PrimarySelection.h"

namespace olto {

// Reads PRIMARY on our private X connection and waits at most `timeoutSeconds` for the owner's
// answer, so a hung owner costs a short pause, not a frozen GUI thread.
class X11PrimarySelection : public PrimarySelection {
public:
    explicit X11PrimarySelection(double timeoutSeconds = 0.5);
    std::optional<QString> text() override;

private:
    std::optional<QByteArray> convert(const char *targetName);

    double m_timeoutSeconds;
    unsigned long m_window = 0;
};

} // namespace olto
