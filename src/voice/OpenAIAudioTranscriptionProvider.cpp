#include "voice/OpenAIAudioTranscriptionProvider.h"

#include "app/UserAPIKeys.h"
#include "core/AppPaths.h"
#include "core/BundleConfig.h"
#include "voice/OpenAIAudioTranscriptionSession.h"

#include <QFile>
#include <QUrl>

namespace olto {

namespace {
std::optional<QString> valueInFile(const QString &path, const QString &key)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString value = BundleConfig::parse(file.readAll()).value(key).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

OpenAIAudioTranscriptionProvider::OpenAIAudioTranscriptionProvider(QObject *parent)
    : QObject(parent), m_apiKey(readAPIKey()),
      m_modelName(infoPlistString(QStringLiteral("OpenAITranscriptionModel")).value_or(QStringLiteral("gpt-4o-transcribe")))
{
}

std::optional<QString> OpenAIAudioTranscriptionProvider::readAPIKey()
{
    const QString key = QStringLiteral("OpenAIAPIKey");
    // A key in the shipped configuration would be readable by anyone with the package, so only
    // the user's own files count, the later one winning as for every other key.
    if (auto value = valueInFile(qEnvironmentVariable("OLTO_INFO_INI"), key))
        return value;
    if (auto value = valueInFile(AppPaths::configDir() + QStringLiteral("/Info.ini"), key))
        return value;
    if (auto stored = loadUserAPIKey(QStringLiteral("openai"))) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QUrl OpenAIAudioTranscriptionProvider::transcriptionEndpoint()
{
    QString base = infoPlistString(QStringLiteral("OltoOpenAIBaseURL")).value_or(QStringLiteral("https://api.openai.com"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/v1/audio/transcriptions"));
}

std::optional<QString> OpenAIAudioTranscriptionProvider::unavailableExplanation() const
{
    if (m_apiKey)
        return std::nullopt;
    return QStringLiteral("OpenAI transcription is not configured. Add OpenAIAPIKey to Info.plist.");
}

QCoro::Task<std::shared_ptr<WispStreamingTranscriptionSession>>
OpenAIAudioTranscriptionProvider::startStreamingSession(QStringList keyterms, WispTranscriptionCallbacks callbacks,
                                                        CancelToken token)
{
    token.throwIfCancelled();
    if (!m_apiKey)
        throw OpenAIAudioTranscriptionProviderError(
            QStringLiteral("OpenAI transcription is not configured. Add OpenAIAPIKey to Info.plist."));
    co_return makeMainThreadShared(new OpenAIAudioTranscriptionSession(*m_apiKey, m_modelName, std::move(keyterms),
                                                                       std::move(callbacks), transcriptionEndpoint()));
}

} // namespace olto
