#include "voice/PocketSphinxRecognizer.h"

#include "core/BundleConfig.h"
#include "core/OneShot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QVector>
#include <cstdio>
#include <pocketsphinx.h>

namespace olto {

struct PocketSphinxRecognizer::Worker {
    ps_decoder_t *decoder = nullptr;
    cmd_ln_t *config = nullptr;
    quint64 activeUtterance = 0;
    bool isInUtterance = false;
    QString lastHypothesis;
    Handlers handlers;
    std::atomic<int> queuedAudioJobs{0}; // feeds and finishes posted and not yet done

    ~Worker()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }

    void deliver(std::function<void()> work)
    {
        if (QObject *receiver = handlers.receiver.data())
            QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
    }

    QString hypothesis()
    {
        int32 score = 0;
        const char *text = ps_get_hyp(decoder, &score);
        return text ? QString::fromUtf8(text).trimmed() : QString();
    }

    void endQuietly()
    {
        if (isInUtterance)
            ps_end_utt(decoder);
        isInUtterance = false;
        activeUtterance = 0;
        handlers = {};
        lastHypothesis.clear();
    }
};

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelDirectory, QObject *parent)
    : QObject(parent), m_modelDirectory(std::move(modelDirectory)), m_worker(std::make_shared<Worker>())
{
    m_thread.setObjectName(QStringLiteral("olto.pocketsphinx"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread.start();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    // The worker's jobs hold the decoder state; let them drain before it goes.
    m_thread.quit();
    m_thread.wait();
}

QString PocketSphinxRecognizer::defaultModelDirectory()
{
    return infoPlistString(QStringLiteral("OltoOnDeviceSpeechModelPath"))
        .value_or(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
}

void PocketSphinxRecognizer::post(std::function<void(Worker &)> job)
{
    std::shared_ptr<Worker> worker = m_worker;
    QMetaObject::invokeMethod(m_workerContext, [worker, job = std::move(job)] { job(*worker); }, Qt::QueuedConnection);
}

QCoro::Task<bool> PocketSphinxRecognizer::load()
{
    if (m_isLoaded)
        co_return *m_isLoaded;
    const QString directory = m_modelDirectory;
    const QString hmm = directory + QStringLiteral("/en-us");
    const QString lm = directory + QStringLiteral("/en-us.lm.bin");
    const QString dict = directory + QStringLiteral("/cmudict-en-us.dict");
    if (!QFileInfo(hmm).isDir() || !QFileInfo::exists(lm) || !QFileInfo::exists(dict)) {
        m_isLoaded = false;
        co_return false;
    }
    OneShot<bool> loaded;
    QPointer<PocketSphinxRecognizer> self(this);
    post([hmm, lm, dict, loaded, self](Worker &worker) mutable {
        bool ok = worker.decoder != nullptr;
        if (!ok) {
            const QByteArray h = hmm.toLocal8Bit(), l = lm.toLocal8Bit(), d = dict.toLocal8Bit();
            worker.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", h.constData(), "-lm", l.constData(), "-dict",
                                        d.constData(), "-logfn", "/dev/null", nullptr);
            if (worker.config)
                worker.decoder = ps_init(worker.config);
            ok = worker.decoder != nullptr;
        }
        // The one-shot is resumed on the main thread, where its waiter lives.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [loaded, ok]() mutable { loaded.resume(ok); },
                                  Qt::QueuedConnection);
    });
    const bool ok = co_await loaded.wait();
    if (self)
        m_isLoaded = ok;
    co_return ok;
}

quint64 PocketSphinxRecognizer::startUtterance(Handlers handlers)
{
    const quint64 id = m_nextUtterance++;
    post([id, handlers](Worker &worker) {
        worker.endQuietly();
        worker.activeUtterance = id;
        worker.handlers = handlers;
        if (!worker.decoder || ps_start_utt(worker.decoder) < 0) {
            auto onError = handlers.onError;
            worker.deliver([onError] {
                if (onError)
                    onError(QStringLiteral("The on-device recogniser could not start listening."));
            });
            worker.activeUtterance = 0;
            worker.handlers = {};
            return;
        }
        worker.isInUtterance = true;
    });
    return id;
}

bool PocketSphinxRecognizer::isWorkingThroughAudio() const
{
    return m_worker->queuedAudioJobs.load() > 0;
}

void PocketSphinxRecognizer::postAudioJob(std::function<void(Worker &)> job)
{
    ++m_worker->queuedAudioJobs;
    post([job = std::move(job)](Worker &worker) {
        job(worker);
        --worker.queuedAudioJobs; // after the result is on its way
    });
}

void PocketSphinxRecognizer::feed(quint64 utterance, const QByteArray &pcm16)
{
    postAudioJob([utterance, pcm16](Worker &worker) {
        if (worker.activeUtterance != utterance || !worker.isInUtterance)
            return;
        const auto *samples = reinterpret_cast<const int16 *>(pcm16.constData());
        if (ps_process_raw(worker.decoder, samples, size_t(pcm16.size() / 2), FALSE, FALSE) < 0) {
            auto onError = worker.handlers.onError;
            worker.deliver([onError] {
                if (onError)
                    onError(QStringLiteral("The on-device recogniser could not process the audio."));
            });
            worker.endQuietly();
            return;
        }
        const QString text = worker.hypothesis();
        if (text != worker.lastHypothesis) {
            worker.lastHypothesis = text;
            auto onResult = worker.handlers.onResult;
            worker.deliver([onResult, text] {
                if (onResult)
                    onResult(text, false);
            });
        }
    });
}

void PocketSphinxRecognizer::finish(quint64 utterance)
{
    postAudioJob([utterance](Worker &worker) {
        if (worker.activeUtterance != utterance || !worker.isInUtterance)
            return;
        auto handlers = worker.handlers;
        worker.isInUtterance = false;
        if (ps_end_utt(worker.decoder) < 0) {
            worker.deliver([onError = handlers.onError] {
                if (onError)
                    onError(QStringLiteral("The on-device recogniser could not finish listening."));
            });
        } else {
            const QString text = worker.hypothesis();
            worker.deliver([onResult = handlers.onResult, text] {
                if (onResult)
                    onResult(text, true);
            });
        }
        worker.activeUtterance = 0;
        worker.handlers = {};
        worker.lastHypothesis.clear();
    });
}

void PocketSphinxRecognizer::cancel(quint64 utterance)
{
    post([utterance](Worker &worker) {
        if (worker.activeUtterance == utterance)
            worker.endQuietly();
    });
}

} // namespace olto
