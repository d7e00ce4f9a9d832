#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace olto {

// The on-device speech recogniser: a PocketSphinx decoder with Debian's US English model, kept
// on a worker thread of its own so neither the capture thread nor the main thread waits on
// decoding. One utterance runs at a time; results are posted to a receiver on the main thread
// and dropped once it is gone or the utterance was cancelled.
class PocketSphinxRecognizer : public QObject {
    Q_OBJECT
public:
    // `modelDirectory` holds "en-us/" (acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketSphinxRecognizer(QString modelDirectory, QObject *parent = nullptr);
    ~PocketSphinxRecognizer() override;

    // Loads the decoder once (on the worker); false when the model is missing or unusable.
    QCoro::Task<bool> load();

    struct Handlers {
        QPointer<QObject> receiver; // results run in its thread while it lives
        std::function<void(const QString &text, bool isFinal)> onResult;
        std::function<void(const QString &message)> onError;
    };

    // Starts an utterance (ending any earlier one) and returns its id.
    quint64 startUtterance(Handlers handlers);
    // 16 kHz mono 16-bit little-endian samples; any thread.
    void feed(quint64 utterance, const QByteArray &pcm16);
    // No more audio: the final result follows.
    void finish(quint64 utterance);
    // Ends the utterance without any result.
    void cancel(quint64 utterance);
    // Whether audio fed, or the end of an utterance, still waits for the decoder.
    bool isWorkingThroughAudio() const;

    static QString defaultModelDirectory();

private:
    struct Worker;
    void post(std::function<void(Worker &)> job);
    void postAudioJob(std::function<void(Worker &)> job);

    QString m_modelDirectory;
    QThread m_thread;
    QObject *m_workerContext = nullptr; // lives on m_thread
    std::shared_ptr<Worker> m_worker;
    std::atomic<quint64> m_nextUtterance{1};
    std::optional<bool> m_isLoaded;
};

} // namespace olto
