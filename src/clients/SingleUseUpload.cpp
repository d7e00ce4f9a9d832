#include "clients/SingleUseUpload.h"

#include <algorithm>
#include <cstring>

namespace olto {

SingleUseUpload::SingleUseUpload(QByteArray body, QObject *parent)
    : QIODevice(parent), m_body(std::move(body)), m_size(m_body.size())
{
    open(QIODevice::ReadOnly);
}

qint64 SingleUseUpload::bytesAvailable() const
{
    return m_size - m_read + QIODevice::bytesAvailable();
}

qint64 SingleUseUpload::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_size - m_read);
    if (count <= 0)
        return m_read >= m_size ? -1 : 0;
    std::memcpy(data, m_body.constData() + m_read, size_t(count));
    m_read += count;
    if (m_read >= m_size)
        m_body = QByteArray(); // sent: the memory goes back to whoever else holds it
    return count;
}

} // namespace olto
