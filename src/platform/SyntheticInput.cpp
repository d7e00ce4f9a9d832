#include "platform/SyntheticInput.h"

#include "platform/linux/XTestSyntheticInput.h"

namespace olto {

namespace {
SyntheticInput *g_syntheticInputOverride = nullptr;
}

SyntheticInput &SyntheticInput::shared()
{
    if (g_syntheticInputOverride)
        return *g_syntheticInputOverride;
    static XTestSyntheticInput input;
    return input;
}

void SyntheticInput::setShared(SyntheticInput *input)
{
    g_syntheticInputOverride = input;
}

} // namespace olto
