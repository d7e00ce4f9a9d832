#include "overlay/OltoKeyboardHintState.h"

#include "overlay/OltoKeyCapState.h"

#include <algorithm>

namespace olto {

OltoKeyboardHintState::OltoKeyboardHintState(const QList<QList<KeyCap>> &rows, QObject *parent)
    : OltoWalkthroughPanelState(parent), m_rows(rows), m_captionFade(1)
{
    for (const QList<KeyCap> &row : rows) {
        QList<OltoKeyCapState *> keys;
        for (const KeyCap &key : row)
            keys.append(new OltoKeyCapState(key, this));
        m_keys.append(keys);
    }
    connect(&m_captionFade, &AnimatedValue::valueChanged, this, &OltoKeyboardHintState::captionFadeChanged);
}

QList<QObject *> OltoKeyboardHintState::keysOfRow(int row) const
{
    if (row < 0 || row >= m_keys.size())
        return {};
    return QList<QObject *>(m_keys.at(row).begin(), m_keys.at(row).end());
}

OltoKeyCapState *OltoKeyboardHintState::key(int row, int column) const
{
    return m_keys.value(row).value(column);
}

QStringList OltoKeyboardHintState::highlightedKeyIDList() const
{
    QStringList ids(m_highlightedKeyIDs.begin(), m_highlightedKeyIDs.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void OltoKeyboardHintState::setHighlightedKeyIDs(const QSet<QString> &keyIDs)
{
    const bool changed = keyIDs != m_highlightedKeyIDs;
    m_highlightedKeyIDs = keyIDs;
    for (const QList<OltoKeyCapState *> &row : m_keys) {
        for (OltoKeyCapState *key : row)
            key->updateLit(keyIDs);
    }
    if (changed)
        emit highlightedKeyIDsChanged();
}

void OltoKeyboardHintState::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_previousCaption = m_caption;
    m_caption = caption;
    m_captionFade.setValue(0);
    m_captionFade.animate(1, captionFadeDuration, AnimatedValue::easeInOut());
    emit captionChanged();
}

} // namespace olto
