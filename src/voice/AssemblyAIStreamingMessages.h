#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace olto {

// The wire side of the streaming speech service: the socket address, the control messages and
// the strict decoding of what the service sends. Decoding failures throw OltoError with the
// domain "DecodingError"; a listed key that holds another JSON type fails, an absent or null
// optional key is absent.
class AssemblyAIStreamingMessages {
public:
    struct MessageEnvelope {
        QString type;
    };
    struct TurnMessage {
        QString type;
        std::optional<QString> transcript;
        std::optional<qint64> turn_order;
        std::optional<bool> end_of_turn;
        std::optional<bool> turn_is_formatted;
    };
    struct ErrorMessage {
        QString type;
        std::optional<QString> error;
        std::optional<QString> message;
        // The "error" text, else the "message" text, else the fixed fallback.
        QString text() const;
    };

    static MessageEnvelope decodeEnvelope(const QByteArray &utf8);
    static TurnMessage decodeTurn(const QByteArray &utf8);
    static ErrorMessage decodeError(const QByteArray &utf8);

    // {"type":"ForceEndpoint"} and {"type":"Terminate"}, compact.
    static QByteArray controlMessage(const QString &type);

    // The streaming socket address: `baseAddress` (scheme, host, "/v3/ws") with the fixed query
    // items, the keyterms as a compact JSON array, and the token. Every name and value is fully
    // percent-encoded ("+" as %2B) so the service reads them back unchanged. Throws
    // AssemblyAIStreamingTranscriptionProviderError when no address can be made.
    static QUrl makeWebSocketURL(const QString &baseAddress, const std::optional<QString> &token,
                                 const QStringList &keyterms);
};

} // namespace olto
