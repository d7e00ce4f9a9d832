#pragma once

#include <QByteArray>
#include <QIODevice>

namespace olto {

// A request body that can be read once and never again. Qt sends a request a second time on a
// new connection when a kept one closes before any answer, even after the server has read it:
// for a model request that can mean the model's work done, and paid for, twice. Given this as
// the upload (with DoNotBufferUploadDataAttribute, so Qt keeps no copy of its own to fall back
// on), such a resend ends the request with ContentReSendError instead.
class SingleUseUpload : public QIODevice {
    Q_OBJECT
public:
    // `body` is shared, not copied.
    explicit SingleUseUpload(QByteArray body, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    qint64 m_size;
    qint64 m_read = 0;
};

} // namespace olto
