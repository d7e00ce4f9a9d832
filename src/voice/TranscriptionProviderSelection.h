#pragma once

#include "voice/WispTranscriptionProvider.h"

#include <memory>

namespace olto {

// Which transcription provider the dictation manager uses, from the bundle key
// "VoiceTranscriptionProvider": "assemblyai" (the default, also for unknown values), "openai"
// (falling back to the streaming provider without an API key) or "apple" (on-device). Main thread.
class TranscriptionProviderSelection {
public:
    static std::shared_ptr<WispTranscriptionProvider> selectTranscriptionProvider();
    // Selects and prints the choice; the dictation manager calls it once when it is made.
    static std::shared_ptr<WispTranscriptionProvider> makeTranscriptionProvider();
};

// Free-function forms, as the dictation manager calls them.
inline std::shared_ptr<WispTranscriptionProvider> selectTranscriptionProvider()
{
    return TranscriptionProviderSelection::selectTranscriptionProvider();
}
inline std::shared_ptr<WispTranscriptionProvider> makeTranscriptionProvider()
{
    return TranscriptionProviderSelection::makeTranscriptionProvider();
}

} // namespace olto
