#pragma once

#include <QByteArrayView>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <functional>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace olto::test {

// TLS for the loopback servers that write to their own sockets (LoopbackSocket) and must send as
// fast as the client takes it: a self-signed certificate for 127.0.0.1, made in memory when the
// object is made, and the server's side of TLS on a plain socket. The program reaches its
// services over https, where Qt reads a reply at a pace of its own.
class LoopbackTls {
public:
    // Waits until the socket is ready for `events` (POLLIN, POLLOUT); false gives up.
    using WaitFor = std::function<bool(short events)>;

    // With `offersHttp2`, the server offers "h2" and "http/1.1" in its handshake (ALPN) and takes
    // "h2" whenever the client offers it, as a server that speaks HTTP/2 does.
    explicit LoopbackTls(bool offersHttp2 = false);
    ~LoopbackTls();
    LoopbackTls(const LoopbackTls &) = delete;
    LoopbackTls &operator=(const LoopbackTls &) = delete;

    bool isUsable() const { return m_context != nullptr; }
    // What a client must trust to reach the server.
    QSslCertificate certificate() const { return m_certificate; }

    // The server's side of the handshake on `fd`; nullptr when it failed.
    SSL *accept(int fd, const WaitFor &waitFor) const;
    // Sends all of `bytes`; false when the peer went or the wait gave up.
    static bool sendAll(SSL *ssl, QByteArrayView bytes, const WaitFor &waitFor,
                        const std::function<void(qint64)> &onSent = {});
    // Reads at most `size` bytes, waiting for the first; 0 when the peer went or the wait gave up.
    static qint64 receive(SSL *ssl, char *data, qint64 size, const WaitFor &waitFor);
    // The protocol the handshake of `ssl` agreed on ("h2", "http/1.1"); empty when none was.
    static QByteArray negotiatedProtocol(SSL *ssl);
    // Ends the session (the socket stays the caller's to close).
    static void release(SSL *ssl);

private:
    SSL_CTX *m_context = nullptr;
    QSslCertificate m_certificate;
};

// This process's clients trust `certificate` for as long as this lives (none: nothing changes).
class ScopedTlsTrust {
public:
    explicit ScopedTlsTrust(const QSslCertificate &certificate);
    ~ScopedTlsTrust();

private:
    QSslConfiguration m_original;
};

} // namespace olto::test
