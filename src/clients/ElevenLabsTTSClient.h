#pragma once

#include "clients/SpeechAudioPlayer.h"
#include "core/CancelToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace olto {

class NetworkAccess;

// Speaks the companion's replies: cleans the text for speech, posts it to the product proxy's
// "/tts", and plays the MP3 that comes back. `speak` returns once playback has started.
class ElevenLabsTTSClient : public QObject {
    Q_OBJECT
public:
    explicit ElevenLabsTTSClient(const QString &proxyURL, SpeechAudioPlayerFactory playerFactory = {},
                                 QObject *parent = nullptr);
    ~ElevenLabsTTSClient() override;

    QUrl proxyURL() const { return m_proxyURL; }

    // Fetches the audio for `text` and starts playing it in place of the current audio. Throws
    // the transport failure, an "ElevenLabsTTS" error, the player's error for audio that does not
    // decode, or Cancelled when `token` is cancelled before playback starts.
    QCoro::Task<void> speak(QString text, CancelToken token = CancelToken::none());
    void stopPlayback();
    bool isPlaying() const;
    // The current audio's length; none without a player.
    std::optional<double> playbackDuration() const;

    static QString cleanTextForSpeech(const QString &text);
    static QJsonObject requestBody(const QString &text);

    // What an audio reply may cost in memory (many minutes of speech at 32 kbit/s), Qt's own
    // buffers of the reply included.
    static constexpr qsizetype maxAudioMemoryBytes = 64 * 1024 * 1024;
    // What Qt holds of a reply besides what it hands over: the reply's bounded read buffer
    // (HttpExchange::maxUnreadReplyBytes) and the network thread's own (its socket's and TLS
    // buffers, and the chunks on their way between the threads), measured at under 4.2 MB.
    static constexpr qsizetype qtReplyBufferBytes = 8 * 1024 * 1024;
    // The largest audio reply accepted.
    static constexpr qsizetype maxAudioBytes = maxAudioMemoryBytes - qtReplyBufferBytes;
    static constexpr qsizetype maxErrorBodyBytes = 1024 * 1024;

private:
    QUrl m_proxyURL;
    // Replaced after a request that ended before its reply's head arrived.
    NetworkAccess *m_session;
    SpeechAudioPlayerFactory m_playerFactory;
    // Players still decoding their audio. Held here, not by the waiting speak, so that they go
    // with the client even when that speak is never resumed (the program quitting meanwhile).
    std::vector<std::unique_ptr<SpeechAudioPlayer>> m_loadingPlayers;
    std::unique_ptr<SpeechAudioPlayer> m_audioPlayer;
};

} // namespace olto
