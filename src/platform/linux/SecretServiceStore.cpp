// glib's headers use "signals" as an identifier, so they come before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

#include "core/ConsoleLine.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace olto {

namespace {

SecretStore *g_override = nullptr;

const SecretSchema *schema()
{
    static const SecretSchema s = {
        "com.kelzo.olto.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Runs one libsecret call on its own thread and waits at most `timeout`. libsecret's synchronous
// calls run their own main context, so nothing of the GUI thread's event loop is re-entered; when
// the keyring does not answer in time (locked, prompting, absent) the call is cancelled and the
// caller gets a failure instead of a frozen window.
template <typename Result>
std::optional<Result> runBounded(double timeoutSeconds, std::function<Result(GCancellable *)> call)
{
    GCancellable *cancellable = g_cancellable_new();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    g_object_ref(cancellable); // one reference for the worker, one for us
    std::thread worker([promise, call = std::move(call), cancellable] {
        promise->set_value(call(cancellable));
        g_object_unref(cancellable);
    });
    worker.detach();
    const auto status = future.wait_for(std::chrono::milliseconds(qint64(timeoutSeconds * 1000)));
    if (status != std::future_status::ready) {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        consoleLine(QStringLiteral("⚠️ SecretStore: the Secret Service did not answer in time"));
        return std::nullopt;
    }
    g_object_unref(cancellable);
    return future.get();
}

} // namespace

SecretStore &SecretStore::shared()
{
    if (g_override)
        return *g_override;
    static SecretServiceStore store;
    return store;
}

void SecretStore::setShared(SecretStore *store)
{
    g_override = store;
}

SecretServiceStore::SecretServiceStore(double timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

std::optional<QByteArray> SecretServiceStore::read(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    auto result = runBounded<std::optional<QByteArray>>(m_timeoutSeconds, [s, a](GCancellable *c) {
        GError *error = nullptr;
        // Binary lookup: values are bytes (a stored key may not even be UTF-8).
        SecretValue *value = secret_password_lookup_binary_sync(schema(), c, &error, "service", s.constData(),
                                                                "account", a.constData(), nullptr);
        std::optional<QByteArray> out;
        if (value) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            out = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        if (error)
            g_error_free(error);
        return out;
    });
    return result ? *result : std::nullopt;
}

bool SecretServiceStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = "Olto: " + s + " (" + a + ")";
    auto result = runBounded<bool>(m_timeoutSeconds, [s, a, label, value](GCancellable *c) {
        GError *error = nullptr;
        SecretValue *secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
        // Storing with the same attributes replaces the existing item in one step.
        const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                             secret, c, &error, "service", s.constData(), "account",
                                                             a.constData(), nullptr);
        secret_value_unref(secret);
        if (error)
            g_error_free(error);
        return bool(ok);
    });
    return result.value_or(false);
}

bool SecretServiceStore::remove(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    auto result = runBounded<bool>(m_timeoutSeconds, [s, a](GCancellable *c) {
        GError *error = nullptr;
        secret_password_clear_sync(schema(), c, &error, "service", s.constData(), "account", a.constData(), nullptr);
        const bool ok = error == nullptr;
        if (error)
            g_error_free(error);
        return ok;
    });
    return result.value_or(false);
}

} // namespace olto
