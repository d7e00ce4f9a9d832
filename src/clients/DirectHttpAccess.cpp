#include "clients/DirectHttpAccess.h"

#include "core/Scheduler.h"

#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace olto {

namespace {

// Connections kept per origin: the model's turns go one after another, so one is usually enough.
constexpr qsizetype maxIdlePerOrigin = 2;

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int portOf(const QUrl &url)
{
    return url.port(isHttps(url) ? 443 : 80);
}

QString originOf(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(portOf(url));
}

// A header line that could end the line early or smuggle another one is never sent.
bool isSafeHeaderText(QByteArrayView text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool hasToken(QByteArrayView list, QByteArrayView token)
{
    for (const QByteArray &item : list.toByteArray().split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError: return QNetworkReply::UnknownNetworkError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

// ---- manager

DirectHttpAccessManager::DirectHttpAccessManager(QObject *parent) : QNetworkAccessManager(parent) {}

DirectHttpAccessManager::~DirectHttpAccessManager() = default;

bool DirectHttpAccessManager::sendsDirectly(Operation operation, const QNetworkRequest &request) const
{
    if (operation != PostOperation && operation != HeadOperation)
        return false;
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") ? !QSslSocket::supportsSsl() : scheme != QLatin1String("http"))
        return false;
    if (url.host().isEmpty() || request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool())
        return false;
    // Proxies (set here, for the application or by the system) stay with Qt's stack, which
    // speaks to each kind of them.
    const QNetworkProxy own = proxy();
    if (own.type() == QNetworkProxy::NoProxy)
        return true;
    if (own.type() != QNetworkProxy::DefaultProxy)
        return false;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty()
        || proxies.first().type() == QNetworkProxy::NoProxy
        || proxies.first().type() == QNetworkProxy::DefaultProxy;
}

QNetworkReply *DirectHttpAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                      QIODevice *outgoingData)
{
    if (sendsDirectly(operation, request)) {
        auto *buffer = qobject_cast<QBuffer *>(outgoingData);
        if (operation == HeadOperation && !outgoingData)
            return new DirectHttpReply(this, operation, request, {}, nullptr);
        // A body in memory is sent from that memory; one read from elsewhere stays with Qt.
        if (operation == PostOperation && buffer && buffer->isOpen() && buffer->pos() == 0)
            return new DirectHttpReply(this, operation, request, buffer->data(), buffer);
    }
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}

qsizetype DirectHttpAccessManager::idleConnectionCount() const
{
    qsizetype count = 0;
    for (const auto &sockets : m_idle)
        count += sockets.size();
    return count;
}

QAbstractSocket *DirectHttpAccessManager::takeIdleConnection(const QString &origin)
{
    auto it = m_idle.find(origin);
    while (it != m_idle.end() && !it->isEmpty()) {
        const IdleConnection idle = it->takeLast();
        idle.socket->disconnect(this);
        if (idle.socket->state() == QAbstractSocket::ConnectedState && idle.socket->bytesAvailable() == 0
            && !idle.since.hasExpired(maxIdleMilliseconds))
            return idle.socket;
        idle.socket->abort();
        idle.socket->deleteLater();
    }
    return nullptr;
}

void DirectHttpAccessManager::keepIdleConnection(const QString &origin, QAbstractSocket *socket)
{
    socket->setParent(this);
    QList<IdleConnection> &sockets = m_idle[origin];
    IdleConnection idle{socket, {}};
    idle.since.start();
    sockets.append(idle);
    while (sockets.size() > maxIdlePerOrigin) {
        QAbstractSocket *oldest = sockets.takeFirst().socket;
        oldest->disconnect(this);
        oldest->abort();
        oldest->deleteLater();
    }
    // A server closes idle connections when it likes; anything it sends unasked ends one too.
    const auto drop = [this, socket] { dropIdleConnection(socket); };
    connect(socket, &QAbstractSocket::disconnected, this, drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, drop);
    connect(socket, &QIODevice::readyRead, this, drop);
}

void DirectHttpAccessManager::dropIdleConnection(QAbstractSocket *socket)
{
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        for (qsizetype i = 0; i < it->size(); ++i) {
            if (it->at(i).socket == socket) {
                it->removeAt(i);
                socket->disconnect(this);
                socket->abort();
                socket->deleteLater();
                return;
            }
        }
    }
}

// ---- reply

DirectHttpReply::DirectHttpReply(DirectHttpAccessManager *manager, QNetworkAccessManager::Operation operation,
                                 const QNetworkRequest &request, QByteArray body, QBuffer *source)
    : QNetworkReply(manager), m_manager(manager), m_origin(originOf(request.url())),
      m_requestBody(std::move(body)), m_source(source)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Started from the event loop, so that the caller has connected to this reply first.
    QMetaObject::invokeMethod(this, &DirectHttpReply::start, Qt::QueuedConnection);
}

DirectHttpReply::~DirectHttpReply()
{
    releaseSocket(false);
}

void DirectHttpReply::start()
{
    if (isFinished())
        return;
    const QByteArray head = requestHead();
    if (head.isEmpty()) {
        fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("The request has an invalid header."));
        return;
    }
    QAbstractSocket *idle = m_manager && canShareConnections() ? m_manager->takeIdleConnection(m_origin) : nullptr;
    if (idle) {
        m_socket = idle;
        m_socket->setParent(this);
        m_isReusedConnection = true;
        connect(m_socket, &QIODevice::readyRead, this, &DirectHttpReply::onReadyRead);
        connect(m_socket, &QAbstractSocket::disconnected, this, &DirectHttpReply::onSocketClosed);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &DirectHttpReply::onSocketClosed);
        sendRequest();
        return;
    }
    openConnection();
}

void DirectHttpReply::openConnection()
{
    const QUrl target = url();
    const QString host = target.host();
    if (isHttps(target)) {
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(request().sslConfiguration());
        // QNetworkAccessManager's own socket would report these through sslErrors(); nothing here
        // ignores them, so the handshake fails as it would there.
        connect(socket, &QSslSocket::encrypted, this, &DirectHttpReply::sendRequest);
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &DirectHttpReply::sendRequest);
    }
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QIODevice::readyRead, this, &DirectHttpReply::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &DirectHttpReply::onSocketClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &DirectHttpReply::onSocketClosed);
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        ssl->connectToHostEncrypted(host, quint16(portOf(target)));
    else
        m_socket->connectToHost(host, quint16(portOf(target)));
}

QByteArray DirectHttpReply::requestHead() const
{
    const QUrl target = url();
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (target.port() != -1 && target.port() != (isHttps(target) ? 443 : 80))
        host += ':' + QByteArray::number(target.port());
    if (!isSafeHeaderText(path) || !isSafeHeaderText(host))
        return {};

    const bool isPost = operation() == QNetworkAccessManager::PostOperation;
    QByteArray head = (isPost ? "POST " : "HEAD ") + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection"
            || lower == "transfer-encoding" || lower == "expect")
            continue;
        const QByteArray value = request().rawHeader(name);
        if (name.isEmpty() || !isSafeHeaderText(name) || name.contains(':') || !isSafeHeaderText(value))
            return {};
        head += name + ": " + value + "\r\n";
    }
    if (isPost)
        head += "Content-Length: " + QByteArray::number(m_requestBody.size()) + "\r\n";
    head += "\r\n";
    return head;
}

void DirectHttpReply::sendRequest()
{
    if (!m_socket || m_isRequestSent)
        return;
    m_isRequestSent = true;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->write(requestHead());
    // The socket keeps a reference to the body, not a copy, until the kernel has taken it.
    if (!m_requestBody.isEmpty())
        m_socket->write(m_requestBody);
    emit uploadProgress(m_requestBody.size(), m_requestBody.size());
}

void DirectHttpReply::onReadyRead()
{
    if (!m_socket || isFinished())
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_hasResponseBytes = true;
    // Only an unfinished line (a head, a chunk size) is ever left over: dropping what was read
    // keeps a long stream from piling up here.
    if (m_inPos > 0) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    m_in.append(bytes);
    parse();
}

void DirectHttpReply::onSocketClosed()
{
    if (!m_socket || isFinished())
        return;
    // What arrived with the close is read first: it may complete the reply.
    onReadyRead();
    if (isFinished() || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // A kept-alive connection the server had already closed: the request goes once more, on a
    // fresh connection, as nothing of it can have been answered.
    if (m_isReusedConnection && !m_hasRetried && !m_hasResponseBytes) {
        m_hasRetried = true;
        m_isReusedConnection = false;
        m_isRequestSent = false;
        releaseSocket(false);
        openConnection();
        return;
    }
    if (m_phase == Phase::bodyUntilClose) {
        complete();
        return;
    }
    const QString message = error == QAbstractSocket::UnknownSocketError || error == QAbstractSocket::RemoteHostClosedError
        ? QStringLiteral("Connection closed")
        : m_socket->errorString();
    fail(errorForSocket(error == QAbstractSocket::UnknownSocketError ? QAbstractSocket::RemoteHostClosedError : error),
         message);
}

bool DirectHttpReply::takeLine(QByteArray &line, qsizetype limit)
{
    const qsizetype newline = m_in.indexOf('\n', m_inPos);
    if (newline < 0) {
        if (m_in.size() - m_inPos > limit)
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a line that is too long."));
        return false;
    }
    if (newline - m_inPos > limit) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a line that is too long."));
        return false;
    }
    line = m_in.sliced(m_inPos, newline - m_inPos).trimmed();
    m_inPos = newline + 1;
    return true;
}

void DirectHttpReply::parse()
{
    while (!isFinished()) {
        switch (m_phase) {
        case Phase::head: {
            const qsizetype end = m_in.indexOf("\r\n\r\n", m_inPos);
            if (end < 0) {
                if (m_in.size() - m_inPos > maxHeadBytes) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply head is too large."));
                    return;
                }
                return;
            }
            if (end - m_inPos > maxHeadBytes) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply head is too large."));
                return;
            }
            const QByteArrayView head = QByteArrayView(m_in).sliced(m_inPos, end - m_inPos);
            m_inPos = end + 4;
            if (!parseHead(head))
                return;
            break;
        }
        case Phase::sizedBody: {
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_in.size() - m_inPos));
            if (take == 0 && m_remaining > 0)
                return;
            deliver(m_in.sliced(m_inPos, take));
            m_inPos += take;
            m_remaining -= take;
            if (m_remaining == 0)
                complete();
            break;
        }
        case Phase::chunkSize: {
            QByteArray line;
            if (!takeLine(line, maxChunkLineBytes))
                return;
            const QByteArray sizeText = line.split(';').value(0).trimmed();
            bool isHex = !sizeText.isEmpty() && sizeText.size() <= 15;
            for (char c : sizeText)
                isHex = isHex && std::isxdigit(static_cast<unsigned char>(c));
            bool ok = false;
            const qint64 size = isHex ? sizeText.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a bad chunk size."));
                return;
            }
            m_remaining = size;
            m_phase = size == 0 ? Phase::trailer : Phase::chunkData;
            break;
        }
        case Phase::chunkData: {
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_in.size() - m_inPos));
            if (take == 0)
                return;
            deliver(m_in.sliced(m_inPos, take));
            m_inPos += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_phase = Phase::chunkEnd;
            break;
        }
        case Phase::chunkEnd: {
            QByteArray line;
            if (!takeLine(line, maxChunkLineBytes))
                return;
            if (!line.isEmpty()) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a malformed chunk."));
                return;
            }
            m_phase = Phase::chunkSize;
            break;
        }
        case Phase::trailer: {
            QByteArray line;
            if (!takeLine(line, maxHeadBytes))
                return;
            if (line.isEmpty())
                complete();
            break;
        }
        case Phase::bodyUntilClose:
            if (m_inPos < m_in.size()) {
                deliver(m_in.sliced(m_inPos));
                m_inPos = m_in.size();
            }
            return;
        case Phase::done:
            return;
        }
    }
}

bool DirectHttpReply::parseHead(QByteArrayView head)
{
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    // "HTTP/1.1 200 OK": the version, a three-digit code and an optional reason.
    const QList<QByteArray> parts = statusLine.split(' ');
    bool isCode = false;
    const int status = parts.value(1).toInt(&isCode);
    if (!statusLine.startsWith("HTTP/1.") || parts.size() < 2 || !isCode || parts.value(1).size() != 3) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply is not HTTP/1."));
        return false;
    }
    const bool isHttp10 = statusLine.startsWith("HTTP/1.0");
    const QByteArray reason = statusLine.mid(statusLine.indexOf(' ', 9) + 1).trimmed();

    QList<QPair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a malformed header."));
            return false;
        }
        const QByteArray name = line.first(colon).trimmed();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        auto same = std::find_if(headers.begin(), headers.end(), [&name](const auto &h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->second += ", " + value;
        else
            headers.append({name, value});
    }
    const auto header = [&headers](QByteArrayView name) {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    };

    // An interim answer ("100 Continue") is followed by the real head.
    if (status >= 100 && status < 200 && status != 101)
        return true;

    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    for (const auto &h : headers)
        setRawHeader(h.first, h.second);

    const QByteArray connection = header("connection");
    m_keepAlive = isHttp10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
    const bool hasNoBody = operation() == QNetworkAccessManager::HeadOperation || status == 204 || status == 304;
    if (hasNoBody) {
        m_phase = Phase::done;
    } else if (hasToken(header("transfer-encoding"), "chunked")) {
        m_phase = Phase::chunkSize;
    } else if (const QByteArray length = header("content-length"); !length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("The server's reply has a bad Content-Length."));
            return false;
        }
        m_phase = Phase::sizedBody;
    } else {
        m_keepAlive = false;
        m_phase = Phase::bodyUntilClose;
    }
    emit metaDataChanged();
    if (m_phase == Phase::done || (m_phase == Phase::sizedBody && m_remaining == 0))
        complete();
    return !isFinished() || error() == QNetworkReply::NoError;
}

void DirectHttpReply::deliver(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_isDiscarding) {
        m_discardBudget -= bytes.size();
        if (m_discardBudget < 0)
            abort();
        return;
    }
    if (m_outPos > 0) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
    m_out.append(bytes);
    emit readyRead();
}

qint64 DirectHttpReply::bytesAvailable() const
{
    return (m_out.size() - m_outPos) + QNetworkReply::bytesAvailable();
}

qint64 DirectHttpReply::readData(char *data, qint64 maxSize)
{
    const qint64 available = m_out.size() - m_outPos;
    if (available == 0)
        return isFinished() ? -1 : 0;
    const qint64 count = std::min(maxSize, available);
    memcpy(data, m_out.constData() + m_outPos, size_t(count));
    m_outPos += count;
    return count;
}

void DirectHttpReply::complete()
{
    if (isFinished())
        return;
    m_phase = Phase::done;
    // Anything past the end of the reply means the two ends disagree on where it ended.
    releaseSocket(m_keepAlive && m_inPos == m_in.size());
    releaseBody();
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        setError(errorForStatus(status),
                 QStringLiteral("Error transferring %1 - server replied: %2")
                     .arg(url().toString(), QString::fromLatin1(attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())));
    }
    setFinished(true);
    if (error() != QNetworkReply::NoError)
        emit errorOccurred(error());
    emit readChannelFinished();
    emit finished();
}

void DirectHttpReply::fail(QNetworkReply::NetworkError code, const QString &message)
{
    if (isFinished())
        return;
    m_phase = Phase::done;
    releaseSocket(false);
    releaseBody();
    setError(code, message);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

void DirectHttpReply::discardRest(qint64 maxBytes, double deadlineSeconds)
{
    m_isDiscarding = true;
    m_discardBudget = maxBytes;
    m_out.clear();
    m_outPos = 0;
    if (isFinished()) {
        deleteLater();
        return;
    }
    connect(this, &QNetworkReply::finished, this, &QObject::deleteLater);
    Scheduler::shared().after(deadlineSeconds, this, [this] { abort(); });
}

void DirectHttpReply::abort()
{
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

void DirectHttpReply::releaseSocket(bool keepAlive)
{
    if (!m_socket)
        return;
    QAbstractSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    if (keepAlive && m_manager && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0
        && canShareConnections()) {
        m_manager->keepIdleConnection(m_origin, socket);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

bool DirectHttpReply::canShareConnections() const
{
    // Kept connections are shared by origin, so a TLS connection only with requests of the same
    // TLS settings. A plain one has none to match: asking for them would load the TLS library
    // (several megabytes) into a program that only ever speaks plain HTTP.
    return !isHttps(url()) || request().sslConfiguration() == QSslConfiguration::defaultConfiguration();
}

void DirectHttpReply::releaseBody()
{
    // The caller may reuse the body's memory for its next request once no one else holds it.
    m_requestBody = QByteArray();
    if (m_source) {
        m_source->close();
        m_source->setData(QByteArray());
    }
}

} // namespace olto
