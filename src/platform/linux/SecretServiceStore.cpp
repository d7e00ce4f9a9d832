// glib's headers use "signals" as an identifier, so they come before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

#include "core/ConsoleLine.h"
#include "core/Scheduler.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace olto {

namespace {

SecretStore *g_secretStoreOverride = nullptr;
std::atomic<quint64> g_generation{0};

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

// How one call to libsecret ended, before the outage bookkeeping sees it.
struct CallOutcome {
    SecretServiceStore::Failure failure = SecretServiceStore::Failure::none;
    QString detail;
};

template <typename Result>
struct Answer {
    Result result{};
    CallOutcome outcome;
};

// Runs one libsecret call on its own thread and waits at most `timeout`. libsecret's synchronous
// calls run their own main context, so nothing of the caller's event loop is re-entered; when
// the keyring does not answer in time (prompting, hung) the call is cancelled and the caller gets
// a failure instead of a frozen window.
template <typename Result>
Answer<Result> runBounded(double timeoutSeconds, std::function<Answer<Result>(GCancellable *)> call)
{
    GCancellable *cancellable = g_cancellable_new();
    auto promise = std::make_shared<std::promise<Answer<Result>>>();
    std::future<Answer<Result>> future = promise->get_future();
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
        return {Result{}, {SecretServiceStore::Failure::notAnswered, {}}};
    }
    g_object_unref(cancellable);
    return future.get();
}

CallOutcome takeError(GError *error)
{
    if (!error)
        return {};
    CallOutcome outcome{SecretServiceStore::Failure::serviceError, QString::fromUtf8(error->message)};
    g_error_free(error);
    return outcome;
}

// One read without the outage bookkeeping. Items are searched without unlocking: a locked item
// reports the store unavailable instead of raising a prompt nobody could answer in time.
Answer<SecretReadResult> readNow(double timeoutSeconds, const QByteArray &s, const QByteArray &a)
{
    return runBounded<SecretReadResult>(timeoutSeconds, [s, a](GCancellable *c) {
        // The items a search makes are D-Bus proxies whose signal subscriptions are freed from the
        // main context they were made in, after the proxy is gone. A synchronous search makes them
        // in a context of its own that nobody runs again, so the search runs on a context this
        // thread owns and keeps running until the released items have been cleaned up.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GAsyncResult *searched = nullptr;
        secret_password_search(
            schema(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), c,
            [](GObject *, GAsyncResult *result, gpointer out) {
                *static_cast<GAsyncResult **>(out) = G_ASYNC_RESULT(g_object_ref(result));
            },
            &searched, "service", s.constData(), "account", a.constData(), nullptr);
        while (!searched)
            g_main_context_iteration(context, TRUE);
        GError *error = nullptr;
        GList *items = secret_password_search_finish(searched, &error);
        g_object_unref(searched);
        const auto releaseItems = [context](GList *released) {
            g_list_free_full(released, g_object_unref);
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        };
        Answer<SecretReadResult> answer;
        answer.outcome = takeError(error);
        if (answer.outcome.failure != SecretServiceStore::Failure::none) {
            releaseItems(items);
            answer.result = SecretReadResult::unavailable();
            return answer;
        }
        bool isLocked = false;
        std::optional<QByteArray> found;
        for (GList *node = items; node && !found; node = node->next) {
            if (SECRET_IS_ITEM(node->data) && secret_item_get_locked(SECRET_ITEM(node->data))) {
                isLocked = true;
                continue;
            }
            GError *retrieveError = nullptr;
            // Binary value: a stored key may not even be UTF-8.
            SecretValue *value = secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(node->data), c, &retrieveError);
            if (value) {
                gsize length = 0;
                const gchar *bytes = secret_value_get(value, &length);
                found = QByteArray(bytes, qsizetype(length));
                secret_value_unref(value);
            }
            if (retrieveError) {
                answer.outcome = takeError(retrieveError);
                break;
            }
        }
        releaseItems(items);
        if (found)
            answer = {SecretReadResult::found(*found), {}};
        else if (answer.outcome.failure != SecretServiceStore::Failure::none)
            answer.result = SecretReadResult::unavailable();
        else if (isLocked)
            answer = {SecretReadResult::unavailable(), {SecretServiceStore::Failure::locked, {}}};
        else
            answer.result = SecretReadResult::missing();
        return answer;
    });
}

QFuture<Answer<SecretReadResult>> startRead(double timeoutSeconds, QByteArray service, QByteArray account)
{
    return QtConcurrent::run([timeoutSeconds, service, account] { return readNow(timeoutSeconds, service, account); });
}

} // namespace

QCoro::Task<SecretReadResult> SecretStore::readAsync(QString service, QString account)
{
    co_return read(service, account);
}

SecretStore &SecretStore::shared()
{
    if (g_secretStoreOverride)
        return *g_secretStoreOverride;
    static SecretServiceStore store;
    return store;
}

void SecretStore::setShared(SecretStore *store)
{
    g_secretStoreOverride = store;
    ++g_generation;
}

quint64 SecretStore::sharedGeneration()
{
    return g_generation;
}

SecretServiceStore::SecretServiceStore(double timeoutSeconds, double backOffSeconds)
    : m_timeoutSeconds(timeoutSeconds), m_backOffSeconds(backOffSeconds)
{
}

bool SecretServiceStore::isBackingOff()
{
    QMutexLocker lock(&m_mutex);
    return m_backOffUntil >= 0 && Scheduler::shared().now() < m_backOffUntil;
}

void SecretServiceStore::noteAnswered()
{
    QMutexLocker lock(&m_mutex);
    m_backOffUntil = -1;
    if (m_outage == Failure::none)
        return;
    m_outage = Failure::none;
    lock.unlock();
    consoleLine(QStringLiteral("🔐 SecretStore: the Secret Service answers again"));
}

void SecretServiceStore::noteFailure(Failure failure, const QString &detail)
{
    QMutexLocker lock(&m_mutex);
    // Only a failure that cost (or could cost) a wait backs off; a locked keyring answers at once
    // and may be unlocked any moment.
    if (failure != Failure::locked)
        m_backOffUntil = Scheduler::shared().now() + m_backOffSeconds;
    const bool isNewOutage = m_outage == Failure::none;
    m_outage = failure;
    lock.unlock();
    if (!isNewOutage)
        return;
    switch (failure) {
    case Failure::notAnswered:
        consoleLine(QStringLiteral("⚠️ SecretStore: the Secret Service did not answer in time"));
        break;
    case Failure::serviceError:
        consoleLine(QStringLiteral("⚠️ SecretStore: the Secret Service is not available: ") + detail);
        break;
    case Failure::locked:
        consoleLine(QStringLiteral("⚠️ SecretStore: the keyring is locked"));
        break;
    case Failure::none:
        break;
    }
}

SecretReadResult SecretServiceStore::read(const QString &service, const QString &account)
{
    if (isBackingOff())
        return SecretReadResult::unavailable();
    const Answer<SecretReadResult> answer = readNow(m_timeoutSeconds, service.toUtf8(), account.toUtf8());
    if (answer.outcome.failure == Failure::none) {
        noteAnswered();
        return answer.result;
    }
    noteFailure(answer.outcome.failure, answer.outcome.detail);
    return SecretReadResult::unavailable();
}

QCoro::Task<SecretReadResult> SecretServiceStore::readAsync(QString service, QString account)
{
    if (isBackingOff())
        co_return SecretReadResult::unavailable();
    // The bounded wait happens on a pool thread; this coroutine resumes on the caller's thread.
    // The future is made in a statement of its own: g++ 12 destroys temporaries of a co_await
    // expression twice.
    QFuture<Answer<SecretReadResult>> reading = startRead(m_timeoutSeconds, service.toUtf8(), account.toUtf8());
    const Answer<SecretReadResult> answer = co_await reading;
    if (answer.outcome.failure == Failure::none) {
        noteAnswered();
        co_return answer.result;
    }
    noteFailure(answer.outcome.failure, answer.outcome.detail);
    co_return SecretReadResult::unavailable();
}

bool SecretServiceStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    if (isBackingOff())
        return false;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = "Olto: " + s + " (" + a + ")";
    const Answer<bool> answer = runBounded<bool>(m_timeoutSeconds, [s, a, label, value](GCancellable *c) {
        GError *error = nullptr;
        SecretValue *secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
        // Storing with the same attributes replaces the existing item in one step.
        const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                             secret, c, &error, "service", s.constData(), "account",
                                                             a.constData(), nullptr);
        secret_value_unref(secret);
        return Answer<bool>{bool(ok), takeError(error)};
    });
    if (answer.outcome.failure == Failure::none)
        noteAnswered();
    else
        noteFailure(answer.outcome.failure, answer.outcome.detail);
    return answer.result && answer.outcome.failure == Failure::none;
}

bool SecretServiceStore::remove(const QString &service, const QString &account)
{
    if (isBackingOff())
        return false;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const Answer<bool> answer = runBounded<bool>(m_timeoutSeconds, [s, a](GCancellable *c) {
        GError *error = nullptr;
        secret_password_clear_sync(schema(), c, &error, "service", s.constData(), "account", a.constData(), nullptr);
        const CallOutcome outcome = takeError(error);
        return Answer<bool>{outcome.failure == Failure::none, outcome};
    });
    if (answer.outcome.failure == Failure::none)
        noteAnswered();
    else
        noteFailure(answer.outcome.failure, answer.outcome.detail);
    return answer.result;
}

} // namespace olto
