#include "platform/PrimarySelection.h"

#include "platform/linux/X11PrimarySelection.h"

namespace olto {

namespace {
PrimarySelection *g_primarySelectionOverride = nullptr;
}

PrimarySelection &PrimarySelection::shared()
{
    if (g_primarySelectionOverride)
        return *g_primarySelectionOverride;
    static X11PrimarySelection selection;
    return selection;
}

void PrimarySelection::setShared(PrimarySelection *selection)
{
    g_primarySelectionOverride = selection;
}

} // namespace olto
