#include "localbackend/TranscriptionService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace localbackend {

namespace {
QJsonObject openAIError(const QString &message, const QString &type, const QJsonValue &param, const QJsonValue &code)
{
    return QJsonObject{{"error", QJsonObject{{"message", message}, {"type", type}, {"param", param}, {"code", code}}}};
}
} // namespace

TranscriptionService::TranscriptionService(QObject *parent) : QObject(parent)
{
    m_streaming = new StreamingSpeechServer(this);
    m_streaming->acceptToken = [this](const QString &token) { return m_unusedTokens.remove(token); };
    m_streaming->listen();
}

void TranscriptionService::install(HttpServer &http)
{
    http.route("POST", QStringLiteral("/transcribe-token"), [this](const HttpRequest &, std::shared_ptr<HttpResponder> r) {
        emit tokenRequested();
        if (tokenReply) {
            r->send(tokenReply->status, tokenReply->body);
            return;
        }
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.local.")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_issuedTokens.append(token);
        m_unusedTokens.insert(token);
        r->sendJson(200, QJsonObject{{"token", token}, {"expires_in_seconds", 60}});
    });

    http.route("POST", QStringLiteral("/v1/audio/transcriptions"), [this](const HttpRequest &request,
                                                                         std::shared_ptr<HttpResponder> r) {
        Upload upload;
        upload.contentType = request.header("Content-Type");
        upload.authorization = request.header("Authorization");
        upload.body = request.body;
        const auto match = QRegularExpression(QStringLiteral("^multipart/form-data;\\s*boundary=(.+)$"))
                               .match(QString::fromUtf8(upload.contentType));
        if (match.hasMatch())
            upload.boundary = match.captured(1).toUtf8();
        const bool isWellFormed = !upload.boundary.isEmpty() && parseMultipart(request.body, upload.boundary, upload);
        m_uploads.append(upload);
        emit uploadReceived();

        if (upload.authorization != "Bearer " + openAIAPIKey().toUtf8()) {
            r->sendJson(401, openAIError(QStringLiteral("Incorrect API key provided. You can find your API key at "
                                                        "https://platform.openai.com/account/api-keys."),
                                         QStringLiteral("invalid_request_error"), QJsonValue::Null,
                                         QStringLiteral("invalid_api_key")));
            return;
        }
        if (!isWellFormed) {
            r->sendJson(400, openAIError(QStringLiteral("Could not parse multipart form"),
                                         QStringLiteral("invalid_request_error"), QJsonValue::Null, QJsonValue::Null));
            return;
        }
        for (const char *required : {"file", "model"}) {
            if (!upload.fieldOrder.contains(QString::fromLatin1(required))) {
                r->sendJson(400, openAIError(QStringLiteral("Missing required parameter: '%1'.").arg(required),
                                             QStringLiteral("invalid_request_error"), QString::fromLatin1(required),
                                             QJsonValue::Null));
                return;
            }
        }
        if (holdsReplies) {
            m_heldResponders.append(r);
            return;
        }
        r->send(batchReply.status, batchReply.body, batchReply.contentType);
    });
}

void TranscriptionService::releaseHeldReplies()
{
    const auto held = std::exchange(m_heldResponders, {});
    for (const auto &r : held) {
        if (r->isConnected())
            r->send(batchReply.status, batchReply.body, batchReply.contentType);
    }
}

bool TranscriptionService::parseMultipart(const QByteArray &body, const QByteArray &boundary, Upload &into)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n"))
        return false;
    qsizetype position = 0;
    for (;;) {
        // `position` is at a delimiter line.
        position += delimiter.size();
        if (body.mid(position, 4) == "--\r\n")
            return position + 4 == body.size();
        if (body.mid(position, 2) != "\r\n")
            return false;
        position += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return false;
        const QList<QByteArray> headers = body.mid(position, headersEnd - position).split('\n');
        const qsizetype contentStart = headersEnd + 4;
        const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            return false;
        const QByteArray content = body.mid(contentStart, next - contentStart);
        QString name, fileName;
        QByteArray partType;
        for (QByteArray header : headers) {
            header = header.trimmed();
            const auto lower = header.toLower();
            if (lower.startsWith("content-disposition:")) {
                const auto n = QRegularExpression(QStringLiteral("\\bname=\"([^\"]*)\"")).match(QString::fromUtf8(header));
                const auto f = QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"")).match(QString::fromUtf8(header));
                if (n.hasMatch())
                    name = n.captured(1);
                if (f.hasMatch())
                    fileName = f.captured(1);
            } else if (lower.startsWith("content-type:")) {
                partType = header.mid(13).trimmed();
            }
        }
        if (name.isEmpty())
            return false;
        into.fieldOrder.append(name);
        if (name == QLatin1String("file")) {
            into.fileName = fileName;
            into.fileContentType = partType;
            into.file = content;
        } else {
            into.fields.insert(name, content);
        }
        position = next + 2;
    }
}

} // namespace localbackend
