#include "overlay/OltoKeyCapState.h"

#include <QSet>

namespace olto {

OltoKeyCapState::OltoKeyCapState(const KeyCap &key, QObject *parent) : QObject(parent), m_key(key), m_lit(0)
{
    connect(&m_lit, &AnimatedValue::valueChanged, this, &OltoKeyCapState::litChanged);
}

void OltoKeyCapState::updateLit(const QSet<QString> &highlightedKeyIDs)
{
    const bool isLit = m_key.keyID && highlightedKeyIDs.contains(*m_key.keyID);
    if (isLit == m_isLit)
        return;
    m_isLit = isLit;
    m_lit.animate(isLit ? 1 : 0, litSpring());
    emit isLitChanged();
}

} // namespace olto
