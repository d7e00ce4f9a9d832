#include "platform/SyntheticInput.h"

#include "platform/linux/XTestSyntheticInput.h"

namespace olto {

namespace {
SyntheticInput *g_override = nullptr;
}

SyntheticInput &SyntheticInput::shared()
{
    if (g_override)
        return *g_override;
    static XTestSyntheticInput input;
    return input;
}

void SyntheticInput::setShared(SyntheticInput *input)
{
    g_override = input;
}

} // namespace olto
