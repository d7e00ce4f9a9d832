#include "clients/ElevenLabsTTSClient.h"

#include "app/NetworkAccess.h"
#include "app/OltoDebugLog.h"
#include "app/OltoNetworkAccessManager.h"
#include "app/TextGraphemes.h"
#include "app/UserAPIKeys.h"
#include "clients/MediaSpeechAudioPlayer.h"
#include "clients/ProductProxy.h"
#include "clients/ProxyReplyStream.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <unicode/uchar.h>

namespace olto {

namespace {

const QString kTtsErrorDomain = QStringLiteral("ElevenLabsTTS");

// Unicode white space, as the trimming of the cleaned text counts it.
bool isWhiteSpace(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

QString trimmedWhiteSpace(const QString &text)
{
    const std::u32string scalars = text.toStdU32String();
    size_t begin = 0;
    size_t end = scalars.size();
    while (begin < end && isWhiteSpace(scalars[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(scalars[end - 1]))
        --end;
    return QString::fromStdU32String(scalars.substr(begin, end - begin));
}

QString withoutEmoji(const QString &text)
{
    std::u32string kept;
    kept.reserve(size_t(text.size()));
    for (char32_t c : text.toStdU32String()) {
        if (c == 0x200D || c == 0xFE0F || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION))
            continue;
        kept.push_back(c);
    }
    return QString::fromStdU32String(kept);
}

QRegularExpression pattern(const char *source)
{
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

ElevenLabsTTSClient::ElevenLabsTTSClient(const QString &proxyURL, SpeechAudioPlayerFactory playerFactory,
                                         QObject *parent)
    : QObject(parent), m_proxyURL(proxyURL), m_session(new NetworkAccess({}, this)),
      m_playerFactory(playerFactory ? std::move(playerFactory) : SpeechAudioPlayerFactory(&MediaSpeechAudioPlayer::make))
{
}

ElevenLabsTTSClient::~ElevenLabsTTSClient() = default;

QString ElevenLabsTTSClient::cleanTextForSpeech(const QString &text)
{
    static const QRegularExpression link = pattern(R"(\[([^\]]+)\]\([^)]+\))");
    static const QRegularExpression lineMarker = pattern(R"((?m)^[ \t]*(?:#{1,6}|>|[-*•])[ \t]+)");
    static const QRegularExpression ellipsis = pattern(R"(\s*(?:…|\.\.\.+)\s*)");
    static const QRegularExpression lineFeeds = pattern(R"(\s*\n+\s*)");
    static const QRegularExpression blanks = pattern(R"([ \t]{2,})");
    static const QRegularExpression sentenceEnd = pattern(R"(([.!?])\s+(?=["'“‘A-Z0-9]))");
    const QString longPause = QStringLiteral(R"( <break time="0.4s"/> )");

    QString cleaned = text;
    cleaned.remove(QStringLiteral("**"));
    cleaned.remove(QStringLiteral("__"));
    cleaned.remove(QLatin1Char('`'));
    cleaned.replace(link, QStringLiteral("\\1"));
    cleaned.replace(lineMarker, QString());
    cleaned = withoutEmoji(cleaned);
    cleaned.replace(ellipsis, longPause);
    cleaned.replace(lineFeeds, longPause);
    cleaned.replace(blanks, QStringLiteral(" "));
    cleaned.replace(sentenceEnd, QStringLiteral(R"(\1 <break time="0.15s"/> )"));
    cleaned = trimmedWhiteSpace(cleaned);
    return cleaned.isEmpty() ? trimmedWhiteSpace(text) : cleaned;
}

QJsonObject ElevenLabsTTSClient::requestBody(const QString &text)
{
    return QJsonObject{{"text", cleanTextForSpeech(text)},
                       {"model_id", "eleven_multilingual_v2"},
                       {"output_format", "mp3_22050_32"},
                       {"voice_settings", QJsonObject{{"stability", 0.5},
                                                      {"similarity_boost", 0.75},
                                                      {"speed", 0.95},
                                                      {"use_speaker_boost", true}}}};
}

QCoro::Task<void> ElevenLabsTTSClient::speak(QString text, CancelToken token)
{
    token.throwIfCancelled();
    QPointer<ElevenLabsTTSClient> self(this);
    // The user's own key is read into memory off this thread, so the request never waits here.
    const QString keyAccount = QString::fromLatin1(ProductProxy::elevenLabsAccount);
    co_await loadUserAPIKeyAsync(keyAccount);
    if (!self)
        throw Cancelled();
    token.throwIfCancelled();
    QNetworkRequest request(m_proxyURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "audio/mpeg");
    // Never "Authorization" here: the voice call carries only the user's own key, if any.
    ProductProxy::applyUserKey(request, ProductProxy::elevenLabsKeyHeader,
                               QString::fromLatin1(ProductProxy::elevenLabsAccount));
    const QByteArray body = QJsonDocument(requestBody(text)).toJson(QJsonDocument::Compact);

    if (!ProductProxy::isHttpURL(m_proxyURL))
        throw OltoError(kTtsErrorDomain, -1, QStringLiteral("Invalid response"));
    // A request that ends before its head, whatever ends it, gives the next one a manager of its
    // own.
    auto stream = std::make_unique<ProxyReplyStream>(m_session->manager().post(request, body), token,
                                                     ProductProxy::ttsIdleTimeout, ProductProxy::ttsTotalTimeout,
                                                     m_session);
    co_await stream->waitForHead();
    const std::optional<int> status = stream->statusCode();
    if (!status)
        throw OltoError(kTtsErrorDomain, -1, QStringLiteral("Invalid response"));
    // Not followed (see OltoNetworkAccessManager): the text and the user's own key stay with the
    // proxy.
    if (OltoNetworkAccessManager::isRedirect(*status))
        throw OltoError(kTtsErrorDomain, *status,
                        QStringLiteral("TTS API error (%1): ").arg(*status)
                            + OltoNetworkAccessManager::redirectedMessage(
                                stream->reply()->header(QNetworkRequest::LocationHeader).toUrl()));
    if (ProductProxy::isInformationalStatus(*status))
        throw OltoError(kTtsErrorDomain, *status,
                        QStringLiteral("TTS API error (%1): ").arg(*status) + ProductProxy::informationalStatusDetail());
    if (*status < 200 || *status > 299) {
        const QByteArray errorBody = co_await stream->readPrefix(maxErrorBodyBytes);
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString errorText = decoder.decode(errorBody);
        if (decoder.hasError())
            errorText = QStringLiteral("Unknown error");
        throw OltoError(kTtsErrorDomain, *status,
                        QStringLiteral("TTS API error (%1): ").arg(*status) + TextGraphemes::messageExcerpt(errorText));
    }
    const QByteArray audio = co_await stream->readAll(maxAudioBytes);
    stream.reset();
    token.throwIfCancelled();
    if (!self)
        throw Cancelled();

    SpeechAudioPlayer *loading = m_loadingPlayers.emplace_back(m_playerFactory()).get();
    std::exception_ptr failure;
    try {
        co_await loading->load(audio);
    } catch (...) {
        failure = std::current_exception();
    }
    // The client, and the player with it, may be gone.
    if (!self)
        throw Cancelled();
    const auto held = std::find_if(m_loadingPlayers.begin(), m_loadingPlayers.end(),
                                   [loading](const auto &player) { return player.get() == loading; });
    std::unique_ptr<SpeechAudioPlayer> player = std::move(*held);
    m_loadingPlayers.erase(held);
    if (failure)
        std::rethrow_exception(failure);
    // Decoding takes a moment; a cancel meanwhile still means nothing plays.
    token.throwIfCancelled();

    // The previous audio, if any, ends with its player.
    m_audioPlayer = std::move(player);
    SpeechAudioPlayer *current = m_audioPlayer.get();
    co_await current->play();
    // The length is known once playback runs. Audio replaced or stopped meanwhile is not reported.
    if (!self || m_audioPlayer.get() != current)
        co_return;
    const qsizetype kilobytes = audio.size() / 1024;
    consoleLine(QStringLiteral("🔊 ElevenLabs TTS: playing %1KB audio").arg(kilobytes));
    OltoDebugLog::shared().log(OltoDebugLog::Category::speak,
                               QStringLiteral("TTS playback started: ") + QString::asprintf("%.1f", current->duration())
                                   + QStringLiteral("s (%1KB)").arg(kilobytes));
}

void ElevenLabsTTSClient::stopPlayback()
{
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer.reset();
}

bool ElevenLabsTTSClient::isPlaying() const
{
    return m_audioPlayer && m_audioPlayer->isPlaying();
}

std::optional<double> ElevenLabsTTSClient::playbackDuration() const
{
    if (!m_audioPlayer)
        return std::nullopt;
    return m_audioPlayer->duration();
}

} // namespace olto
