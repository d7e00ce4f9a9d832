#include "platform/PrimarySelection.h"

#include "platform/linux/X11PrimarySelection.h"

namespace olto {

namespace {
PrimarySelection *g_override = nullptr;
}

PrimarySelection &PrimarySelection::shared()
{
    if (g_override)
        return *g_override;
    static X11PrimarySelection selection;
    return selection;
}

void PrimarySelection::setShared(PrimarySelection *selection)
{
    g_override = selection;
}

} // namespace olto
