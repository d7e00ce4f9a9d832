#include "app/OltoQmlHttpReply.h"

#include "app/OltoNetworkAccessManager.h"
#include "app/TextGraphemes.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace olto {

namespace {

// Qt's own reading of a status outside 2xx, so a view's load fails as it did with Qt's replies.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    if (status >= 300)
        return QNetworkReply::UnknownContentError;
    return QNetworkReply::ProtocolUnknownError;
}

QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

int timerMilliseconds(double seconds)
{
    return std::max(1, int(std::min(seconds * 1000.0, 2.0e9)));
}

// A request line or Host value may carry no space or control byte: what the address holds stays
// inside its own field.
bool isPrintableField(const QByteArray &field)
{
    return !field.isEmpty() && std::all_of(field.begin(), field.end(), [](char c) { return uchar(c) > 0x20 && uchar(c) < 0x7f; });
}

QString malformedMessage()
{
    return QStringLiteral("The server's reply was not valid HTTP.");
}

} // namespace

OltoQmlHttpReply::OltoQmlHttpReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                   Limits limits, QObject *parent)
    : QNetworkReply(parent), m_limits(limits)
{
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QMetaObject::invokeMethod(this, &OltoQmlHttpReply::start, Qt::QueuedConnection);
}

OltoQmlHttpReply::~OltoQmlHttpReply()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QString OltoQmlHttpReply::headTooLargeMessage()
{
    return QStringLiteral("The server's reply head was too large; it was not read.");
}

QString OltoQmlHttpReply::bodyTooLargeMessage(qint64 maxBytes)
{
    return QStringLiteral("The server's reply was larger than %1 KB; it was not read.").arg(maxBytes / 1024);
}

QString OltoQmlHttpReply::timedOutMessage()
{
    return QStringLiteral("The request timed out.");
}

QString OltoQmlHttpReply::closedEarlyMessage()
{
    return QStringLiteral("The server closed the connection before answering.");
}

void OltoQmlHttpReply::start()
{
    if (m_stage == Stage::done)
        return;
    if (operation() != QNetworkAccessManager::GetOperation) {
        fail(OperationNotImplementedError, QStringLiteral("A view loads from the network with GET only."));
        return;
    }
    const QUrl address = url();
    const bool isTls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(timerMilliseconds(m_limits.maxSilenceSeconds));
    connect(m_silence, &QTimer::timeout, this, [this] { fail(TimeoutError, timedOutMessage()); });
    m_load = new QTimer(this);
    m_load->setSingleShot(true);
    m_load->setInterval(timerMilliseconds(m_limits.maxLoadSeconds));
    connect(m_load, &QTimer::timeout, this, [this] { fail(TimeoutError, timedOutMessage()); });
    m_silence->start();
    m_load->start();
    if (address.host().isEmpty()) {
        fail(HostNotFoundError, QStringLiteral("The address names no host."));
        return;
    }
    if (isTls) {
        auto *tls = new QSslSocket(this);
        QSslConfiguration configuration = request().sslConfiguration();
        // HTTP/1.1 is all this reader speaks; a server that offers HTTP/2 must not pick it.
        configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        tls->setSslConfiguration(configuration);
        connect(tls, &QSslSocket::encrypted, this, &OltoQmlHttpReply::sendRequest);
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &OltoQmlHttpReply::sendRequest);
    }
    m_socket->setReadBufferSize(maxUnreadSocketBytes);
    connect(m_socket, &QIODevice::readyRead, this, &OltoQmlHttpReply::readSocket);
    connect(m_socket, &QAbstractSocket::disconnected, this, &OltoQmlHttpReply::socketEnded);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            socketEnded();
        else if (m_socket)
            fail(errorOfSocket(error), m_socket->errorString());
    });
    if (isTls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(address.host(), quint16(address.port(443)));
    else
        m_socket->connectToHost(address.host(), quint16(address.port(80)));
}

void OltoQmlHttpReply::sendRequest()
{
    if (m_stage != Stage::connecting)
        return;
    const QUrl address = url();
    QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    const QByteArray host = address.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    if (!isPrintableField(target) || !isPrintableField(host)) {
        fail(ProtocolInvalidOperationError, QStringLiteral("The address cannot be sent as it is."));
        return;
    }
    m_stage = Stage::head;
    m_silence->start();
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host
                    + "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

void OltoQmlHttpReply::readSocket()
{
    if (m_stage == Stage::done || m_stage == Stage::connecting)
        return;
    m_silence->start();
    const qint64 before = m_received;
    // At most what the socket holds: it fills again from the event loop, so a sender never keeps
    // this loop going.
    for (;;) {
        const QByteArray more = m_socket->read(maxUnreadSocketBytes);
        if (more.isEmpty())
            break;
        m_in += more;
        parse();
        m_in.remove(0, m_inPos);
        m_inPos = 0;
        if (m_stage == Stage::done)
            return;
    }
    if (m_received > before) {
        emit downloadProgress(m_received, m_bodyLength);
        emit readyRead();
    }
}

void OltoQmlHttpReply::socketEnded()
{
    if (m_stage == Stage::done)
        return;
    if (m_stage != Stage::connecting)
        readSocket();
    if (m_stage == Stage::done)
        return;
    if (m_stage == Stage::body && m_isReadToClose)
        complete();
    else
        fail(RemoteHostClosedError, closedEarlyMessage());
}

bool OltoQmlHttpReply::takeHeadLine(QByteArray &line)
{
    const qsizetype end = m_in.indexOf('\n', m_inPos);
    const qint64 lineBytes = end < 0 ? m_in.size() - m_inPos : end + 1 - m_inPos;
    // Counted as it arrives, a line that never ends too.
    if (m_headBytes + lineBytes > m_limits.maxHeadBytes) {
        fail(ProtocolFailure, headTooLargeMessage());
        return false;
    }
    if (end < 0)
        return false;
    m_headBytes += lineBytes;
    line = m_in.mid(m_inPos, end - m_inPos);
    m_inPos = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

void OltoQmlHttpReply::parse()
{
    while (m_stage != Stage::done) {
        const qint64 unparsed = m_in.size() - m_inPos;
        switch (m_stage) {
        case Stage::connecting:
        case Stage::done:
            return;
        case Stage::head: {
            QByteArray line;
            if (!takeHeadLine(line) || !takeStatusOrHeader(line))
                return;
            break;
        }
        case Stage::trailers: {
            // Read and counted as a head is; nothing here uses them.
            QByteArray line;
            if (!takeHeadLine(line))
                return;
            if (line.isEmpty())
                complete();
            break;
        }
        case Stage::body:
            if (unparsed == 0)
                return;
            takeBody(m_isReadToClose ? unparsed : std::min(unparsed, m_remaining));
            if (m_stage != Stage::done && !m_isReadToClose && m_remaining == 0)
                complete();
            break;
        case Stage::chunkSize: {
            const qsizetype end = m_in.indexOf('\n', m_inPos);
            if ((end < 0 ? unparsed : end - m_inPos) > maxChunkLineBytes) {
                fail(ProtocolFailure, malformedMessage());
                return;
            }
            if (end < 0)
                return;
            QByteArray line = m_in.mid(m_inPos, end - m_inPos);
            m_inPos = end + 1;
            const qsizetype extension = line.indexOf(';');
            if (extension >= 0)
                line.truncate(extension);
            line = line.trimmed();
            bool isNumber = false;
            const qint64 size = line.toLongLong(&isNumber, 16);
            if (!isNumber || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                fail(ProtocolFailure, malformedMessage());
                return;
            }
            if (size == 0) {
                m_stage = Stage::trailers;
            } else if (size > m_limits.maxBodyBytes - m_received) {
                fail(ProtocolFailure, bodyTooLargeMessage(m_limits.maxBodyBytes));
                return;
            } else {
                m_remaining = size;
                m_stage = Stage::chunkData;
            }
            break;
        }
        case Stage::chunkData:
            if (unparsed == 0)
                return;
            takeBody(std::min(unparsed, m_remaining));
            if (m_stage != Stage::done && m_remaining == 0)
                m_stage = Stage::chunkEnd;
            break;
        case Stage::chunkEnd: {
            // The line break after a chunk's data, and nothing else.
            const qsizetype end = m_in.indexOf('\n', m_inPos);
            if (end < 0) {
                if (unparsed > 1 || (unparsed == 1 && m_in.at(m_inPos) != '\r'))
                    fail(ProtocolFailure, malformedMessage());
                return;
            }
            if (end - m_inPos > 1 || (end - m_inPos == 1 && m_in.at(m_inPos) != '\r')) {
                fail(ProtocolFailure, malformedMessage());
                return;
            }
            m_inPos = end + 1;
            m_stage = Stage::chunkSize;
            break;
        }
        }
    }
}

bool OltoQmlHttpReply::takeStatusOrHeader(const QByteArray &line)
{
    if (!m_hasStatusLine) {
        // "HTTP/1.1 200 OK": a version, a space, three digits, then a space before any reason.
        bool isNumber = false;
        const int status = line.mid(9, 3).toInt(&isNumber);
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ' || !isNumber || status < 100
            || (line.size() > 12 && line.at(12) != ' ')) {
            fail(ProtocolFailure, malformedMessage());
            return false;
        }
        m_status = status;
        m_reason = line.mid(13);
        m_hasStatusLine = true;
        return true;
    }
    if (line.isEmpty()) {
        if (m_status >= 200 || m_status == 101) {
            headComplete();
            return m_stage != Stage::done;
        }
        // An informational head (100 Continue, 103 Early Hints): the answer's own head follows,
        // within the same bound.
        m_hasStatusLine = false;
        m_headers.clear();
        return true;
    }
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A folded line continues the header before it.
        if (m_headers.isEmpty()) {
            fail(ProtocolFailure, malformedMessage());
            return false;
        }
        m_headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
        fail(ProtocolFailure, malformedMessage());
        return false;
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

void OltoQmlHttpReply::headComplete()
{
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_reason));
    for (const auto &[name, value] : std::as_const(m_headers)) {
        // Repeated headers are joined, as Qt joins them.
        if (!hasRawHeader(name))
            setRawHeader(name, value);
        else
            setRawHeader(name, rawHeader(name) + (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value);
    }
    emit metaDataChanged();
    if (m_stage == Stage::done)
        return;
    if (m_status < 200 || m_status > 299) {
        // No redirection target is given: Qt Quick's readers would ask for it themselves.
        if (OltoNetworkAccessManager::isRedirect(m_status)) {
            const QUrl location = QUrl::fromEncoded(rawHeader("Location"));
            fail(UnknownContentError, OltoNetworkAccessManager::redirectedMessage(location.isEmpty() ? location : url().resolved(location)));
        } else {
            fail(errorOfStatus(m_status), TextGraphemes::messageExcerpt(QStringLiteral("The server replied %1 %2.")
                                                                            .arg(m_status)
                                                                            .arg(QString::fromLatin1(m_reason.trimmed()))));
        }
        return;
    }
    m_stage = Stage::body;
    if (m_status == 204) {
        complete();
        return;
    }
    const QByteArray coding = rawHeader("Transfer-Encoding").trimmed().toLower();
    if (!coding.isEmpty()) {
        if (coding.endsWith("chunked"))
            m_stage = Stage::chunkSize;
        else
            m_isReadToClose = true;
        return;
    }
    if (!hasRawHeader("Content-Length")) {
        m_isReadToClose = true;
        return;
    }
    bool isNumber = false;
    const QByteArray declared = rawHeader("Content-Length").trimmed();
    m_bodyLength = declared.toLongLong(&isNumber);
    if (!isNumber || m_bodyLength < 0 || declared.startsWith('+')) {
        fail(ProtocolFailure, malformedMessage());
        return;
    }
    if (m_bodyLength > m_limits.maxBodyBytes) {
        fail(ProtocolFailure, bodyTooLargeMessage(m_limits.maxBodyBytes));
        return;
    }
    m_remaining = m_bodyLength;
    if (m_remaining == 0)
        complete();
}

void OltoQmlHttpReply::takeBody(qint64 upTo)
{
    if (upTo > m_limits.maxBodyBytes - m_received) {
        fail(ProtocolFailure, bodyTooLargeMessage(m_limits.maxBodyBytes));
        return;
    }
    m_body.append(m_in.constData() + m_inPos, upTo);
    m_inPos += upTo;
    m_received += upTo;
    if (!m_isReadToClose)
        m_remaining -= upTo;
}

void OltoQmlHttpReply::complete()
{
    if (m_stage == Stage::done)
        return;
    m_stage = Stage::done;
    m_silence->stop();
    m_load->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    setFinished(true);
    emit downloadProgress(m_received, m_received);
    if (!m_body.isEmpty())
        emit readyRead();
    emit readChannelFinished();
    emit finished();
}

void OltoQmlHttpReply::fail(NetworkError code, const QString &message)
{
    if (m_stage == Stage::done)
        return;
    m_stage = Stage::done;
    if (m_silence)
        m_silence->stop();
    if (m_load)
        m_load->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_body.clear();
    setError(code, message);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

void OltoQmlHttpReply::abort()
{
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    if (isOpen())
        QNetworkReply::close();
}

void OltoQmlHttpReply::close()
{
    // As Qt's own replies do: closing ends the load.
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    QNetworkReply::close();
}

qint64 OltoQmlHttpReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + m_body.size();
}

qint64 OltoQmlHttpReply::readData(char *data, qint64 maxSize)
{
    if (m_body.isEmpty())
        return m_stage == Stage::done ? -1 : 0;
    const qint64 size = std::min<qint64>(maxSize, m_body.size());
    std::copy_n(m_body.constData(), size, data);
    m_body.remove(0, size);
    return size;
}

} // namespace olto
