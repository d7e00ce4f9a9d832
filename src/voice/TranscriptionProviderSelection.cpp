#include "voice/TranscriptionProviderSelection.h"

#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "voice/AppleSpeechTranscriptionProvider.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"
#include "voice/OpenAIAudioTranscriptionProvider.h"

namespace olto {

std::shared_ptr<WispTranscriptionProvider> TranscriptionProviderSelection::selectTranscriptionProvider()
{
    QString choice;
    if (const auto value = infoPlistString(QStringLiteral("VoiceTranscriptionProvider")))
        choice = value->toLower();

    if (choice == QLatin1String("apple"))
        return makeMainThreadShared(new AppleSpeechTranscriptionProvider());
    if (choice == QLatin1String("openai")) {
        auto provider = makeMainThreadShared(new OpenAIAudioTranscriptionProvider());
        if (provider->isConfigured())
            return provider;
        consoleLine(QStringLiteral("⚠️ Transcription: OpenAI preferred but not configured, falling back"));
        consoleLine(QStringLiteral("⚠️ Transcription: using AssemblyAI as fallback"));
    }
    return makeMainThreadShared(new AssemblyAIStreamingTranscriptionProvider());
}

std::shared_ptr<WispTranscriptionProvider> TranscriptionProviderSelection::makeTranscriptionProvider()
{
    auto provider = selectTranscriptionProvider();
    consoleLine(QStringLiteral("🎙️ Transcription: using ") + provider->displayName());
    return provider;
}

} // namespace olto
