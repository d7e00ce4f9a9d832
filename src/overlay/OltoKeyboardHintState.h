#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/KeyCap.h"
#include "overlay/OltoWalkthroughPanelState.h"

#include <QList>
#include <QSet>
#include <QStringList>

namespace olto {

class OltoKeyCapState;

// What the keyboard hint draws: the keyboard's rows of keys, which keys are lit and the caption
// under it. A new caption fades in over the old one in 0.2 s (ease-in-out); an empty caption is
// drawn as a single space so its line keeps its height. GUI thread.
class OltoKeyboardHintState : public OltoWalkthroughPanelState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the keyboard hint's controller")
    Q_PROPERTY(int rowCount READ rowCount CONSTANT)
    Q_PROPERTY(QStringList highlightedKeyIDs READ highlightedKeyIDList NOTIFY highlightedKeyIDsChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    Q_PROPERTY(QString captionLine READ captionLine NOTIFY captionChanged)
    Q_PROPERTY(QString previousCaptionLine READ previousCaptionLine NOTIFY captionChanged)
    Q_PROPERTY(double captionFade READ captionFade NOTIFY captionFadeChanged)

public:
    static constexpr double captionFadeDuration = 0.2;

    explicit OltoKeyboardHintState(const QList<QList<KeyCap>> &rows, QObject *parent = nullptr);

    const QList<QList<KeyCap>> &rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    // The drawn keys of one row, left to right (empty for a row that does not exist).
    Q_INVOKABLE QList<QObject *> keysOfRow(int row) const;
    OltoKeyCapState *key(int row, int column) const;

    const QSet<QString> &highlightedKeyIDs() const { return m_highlightedKeyIDs; }
    QStringList highlightedKeyIDList() const;
    void setHighlightedKeyIDs(const QSet<QString> &keyIDs);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QString captionLine() const { return lineFor(m_caption); }
    QString previousCaptionLine() const { return lineFor(m_previousCaption); }
    // 0 when the previous caption shows, 1 when the current one does.
    double captionFade() const { return m_captionFade.value(); }
    AnimatedValue &captionFadeAnimation() { return m_captionFade; }

signals:
    void highlightedKeyIDsChanged();
    void captionChanged();
    void captionFadeChanged();

private:
    static QString lineFor(const QString &caption) { return caption.isEmpty() ? QStringLiteral(" ") : caption; }

    QList<QList<KeyCap>> m_rows;
    QList<QList<OltoKeyCapState *>> m_keys;
    QSet<QString> m_highlightedKeyIDs;
    QString m_caption;
    QString m_previousCaption;
    AnimatedValue m_captionFade;
};

} // namespace olto
