#include "voice/AppleSpeechTranscriptionProvider.h"

#include "voice/AppleSpeechTranscriptionSession.h"
#include "voice/PocketSphinxRecognizer.h"

namespace olto {

AppleSpeechTranscriptionProvider::AppleSpeechTranscriptionProvider(QString modelDirectory, QObject *parent)
    : QObject(parent), m_modelDirectory(std::move(modelDirectory))
{
}

AppleSpeechTranscriptionProvider::~AppleSpeechTranscriptionProvider() = default;

QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
AppleSpeechTranscriptionProvider::startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                                                        CancelToken token)
{
    Q_UNUSED(keyterms);
    if (!m_recognizer) {
        const QString directory =
            m_modelDirectory.isEmpty() ? PocketSphinxRecognizer::defaultModelDirectory() : m_modelDirectory;
        m_recognizer = std::make_shared<PocketSphinxRecognizer>(directory);
    }
    auto recognizer = m_recognizer; // the provider may be asked again while this one loads
    const bool isLoaded = co_await recognizer->load();
    token.throwIfCancelled();
    if (!isLoaded)
        throw AppleSpeechTranscriptionProviderError(QStringLiteral("dictation is not available on this computer."));
    co_return makeMainThreadShared(new AppleSpeechTranscriptionSession(recognizer, std::move(callbacks)));
}

} // namespace olto
