#include "voice/WispTranscriptionProvider.h"

namespace olto {

WispTranscriptionProvider::~WispTranscriptionProvider() = default;

} // namespace olto
