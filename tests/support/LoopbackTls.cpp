#include "support/LoopbackTls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace olto::test {

namespace {

// A certificate for 127.0.0.1 signed by its own key, good for a day.
X509 *selfSigned(EVP_PKEY *key)
{
    X509 *certificate = X509_new();
    if (!certificate)
        return nullptr;
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    bool isMade = true;
    for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        isMade = isMade && extension && X509_add_ext(certificate, extension, -1) == 1;
        X509_EXTENSION_free(extension);
    }
    if (!isMade || X509_sign(certificate, key, EVP_sha256()) <= 0) {
        X509_free(certificate);
        return nullptr;
    }
    return certificate;
}

QSslCertificate toQt(X509 *certificate)
{
    BIO *memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    const QSslCertificate converted(QByteArray(data, int(size)), QSsl::Pem);
    BIO_free(memory);
    return converted;
}

// What an operation that returned `result` waits for: POLLIN, POLLOUT, or 0 when it failed.
short waitsFor(SSL *ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        return 0;
    }
}

// The server's choice among what the client offers: "h2" first, then "http/1.1".
int selectHttp2First(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *in,
                     unsigned int inLength, void *)
{
    static const unsigned char offered[] = "\x02h2\x08http/1.1";
    unsigned char *selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, offered, sizeof offered - 1, in, inLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

LoopbackTls::LoopbackTls(bool offersHttp2)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *certificate = key ? selfSigned(key) : nullptr;
    SSL_CTX *context = certificate ? SSL_CTX_new(TLS_server_method()) : nullptr;
    if (context && SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1) {
        // The sender keeps sending while the socket is full: its buffer may move between tries.
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (offersHttp2)
            SSL_CTX_set_alpn_select_cb(context, &selectHttp2First, nullptr);
        m_context = context;
        m_certificate = toQt(certificate);
    } else {
        SSL_CTX_free(context);
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
}

LoopbackTls::~LoopbackTls()
{
    SSL_CTX_free(m_context);
}

SSL *LoopbackTls::accept(int fd, const WaitFor &waitFor) const
{
    if (!m_context)
        return nullptr;
    SSL *ssl = SSL_new(m_context);
    if (!ssl)
        return nullptr;
    SSL_set_fd(ssl, fd);
    for (;;) {
        const int result = SSL_accept(ssl);
        if (result == 1)
            return ssl;
        const short events = waitsFor(ssl, result);
        if (!events || !waitFor(events)) {
            SSL_free(ssl);
            ERR_clear_error();
            return nullptr;
        }
    }
}

QByteArray LoopbackTls::negotiatedProtocol(SSL *ssl)
{
    const unsigned char *protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &length);
    return QByteArray(reinterpret_cast<const char *>(protocol), int(length));
}

bool LoopbackTls::sendAll(SSL *ssl, QByteArrayView bytes, const WaitFor &waitFor,
                          const std::function<void(qint64)> &onSent)
{
    while (!bytes.isEmpty()) {
        size_t written = 0;
        const int result = SSL_write_ex(ssl, bytes.data(), size_t(bytes.size()), &written);
        if (result == 1) {
            bytes = bytes.sliced(qsizetype(written));
            if (onSent)
                onSent(qint64(written));
            continue;
        }
        const short events = waitsFor(ssl, result);
        if (!events || !waitFor(events)) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

qint64 LoopbackTls::receive(SSL *ssl, char *data, qint64 size, const WaitFor &waitFor)
{
    for (;;) {
        size_t got = 0;
        const int result = SSL_read_ex(ssl, data, size_t(size), &got);
        if (result == 1)
            return qint64(got);
        const short events = waitsFor(ssl, result);
        if (!events || !waitFor(events)) {
            ERR_clear_error();
            return 0;
        }
    }
}

void LoopbackTls::release(SSL *ssl)
{
    if (!ssl)
        return;
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

ScopedTlsTrust::ScopedTlsTrust(const QSslCertificate &certificate)
    : m_original(QSslConfiguration::defaultConfiguration())
{
    if (certificate.isNull())
        return;
    QSslConfiguration trusting = m_original;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

ScopedTlsTrust::~ScopedTlsTrust()
{
    QSslConfiguration::setDefaultConfiguration(m_original);
}

} // namespace olto::test
