#include "agent/AgentAccentColor.h"

#include <QByteArray>

namespace olto {

const QList<QColor> &agentAccentPalette()
{
    static const QList<QColor> palette = {
        QColor::fromRgbF(0.36f, 0.55f, 1.0f),  QColor::fromRgbF(0.6f, 0.42f, 0.98f),
        QColor::fromRgbF(0.98f, 0.44f, 0.66f), QColor::fromRgbF(1.0f, 0.58f, 0.28f),
        QColor::fromRgbF(0.16f, 0.8f, 0.7f),   QColor::fromRgbF(0.36f, 0.78f, 0.46f),
        QColor::fromRgbF(0.98f, 0.72f, 0.26f), QColor::fromRgbF(0.42f, 0.68f, 0.98f),
        QColor::fromRgbF(0.96f, 0.42f, 0.42f), QColor::fromRgbF(0.52f, 0.54f, 0.98f),
        QColor::fromRgbF(0.28f, 0.82f, 0.56f), QColor::fromRgbF(0.9f, 0.46f, 0.9f),
    };
    return palette;
}

int agentAccentIndex(const QUuid &id)
{
    // RFC 4122 byte order is the textual order, whatever the host's endianness.
    const QByteArray bytes = id.toRfc4122();
    auto b = [&bytes](int i) { return int(quint8(bytes.at(i))); };
    return (7 * b(0) + 13 * b(5) + 17 * b(10) + 23 * b(15)) % 12;
}

QColor agentAccentColor(const QUuid &id)
{
    return agentAccentPalette().at(agentAccentIndex(id));
}

} // namespace olto
