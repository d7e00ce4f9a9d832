#include "voice/WispStreamingTranscriptionSession.h"

namespace olto {

WispStreamingTranscriptionSession::~WispStreamingTranscriptionSession() = default;

} // namespace olto
