#pragma once

#include "agent/AgentTaskResult.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace olto {

// What one result card shows (AgentResultCardView.qml): the task's result, whether the card is
// expanded or a bubble, its accent and whether its follow-up is listening. Every text and symbol
// the view shows is decided here. GUI thread only.
class AgentResultCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the result card's window controller")
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString title READ title NOTIFY resultChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY resultChanged)
    Q_PROPERTY(double bobPhase READ bobPhase NOTIFY resultChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setIsExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY accentColorChanged)
    Q_PROPERTY(bool isFollowUpListening READ isFollowUpListening WRITE setIsFollowUpListening NOTIFY isFollowUpListeningChanged)
    Q_PROPERTY(QString followUpSymbol READ followUpSymbol NOTIFY isFollowUpListeningChanged)
    Q_PROPERTY(QColor followUpSymbolColor READ followUpSymbolColor NOTIFY isFollowUpListeningChanged)
    Q_PROPERTY(QString followUpText READ followUpText NOTIFY isFollowUpListeningChanged)
    Q_PROPERTY(bool showsKeyboardSymbol READ showsKeyboardSymbol NOTIFY isFollowUpListeningChanged)
    Q_PROPERTY(double bobOffset READ bobOffset NOTIFY bobOffsetChanged)

public:
    // Seconds from 1970-01-01 to 2001-01-01 (UTC), the reference date of the bob's clock.
    static constexpr double referenceDateOffset = 978307200;
    static constexpr double bobAmplitude = 3.5;
    static constexpr double bobAngularSpeed = 1.6;

    explicit AgentResultCardModel(QObject *parent = nullptr);

    const std::optional<AgentTaskResult> &result() const { return m_result; }
    void setResult(std::optional<AgentTaskResult> result);
    bool hasResult() const { return m_result.has_value(); }
    QString title() const { return m_result ? m_result->title : QString(); }
    QString summary() const { return m_result ? m_result->summary : QString(); }
    double bobPhase() const;

    bool isExpanded() const { return m_isExpanded; }
    void setIsExpanded(bool isExpanded);
    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);
    bool isFollowUpListening() const { return m_isFollowUpListening; }
    void setIsFollowUpListening(bool isListening);

    QString followUpSymbol() const;
    QColor followUpSymbolColor() const;
    QString followUpText() const;
    bool showsKeyboardSymbol() const { return !m_isFollowUpListening; }

    // Clears the clipboard, then puts exactly the summary on it ("" without a result).
    Q_INVOKABLE void copySummary() const;
    // How far down the bubble sits now (negative: up).
    Q_INVOKABLE double bobOffsetNow() const;
    // Where the bubble is drawn: `bobOffsetNow` to the nearest step, as of the last update.
    double bobOffset() const { return m_bobOffset; }
    void updateBobOffset();
    // The bubble moves by whole device pixels (1 / the window's pixel ratio): crisp, and a frame
    // is drawn only when it has moved by one.
    double bobStep() const { return m_bobStep; }
    void setBobStep(double step) { m_bobStep = step > 0 ? step : 1; }
    // How long until `bobOffsetNow` reaches the next step from `bobOffset`.
    double secondsUntilBobMoves() const;

    // (b0 + b8) / 510 · 2π over the task identifier's bytes in textual order.
    static double bobPhase(const QUuid &taskID);
    // 3.5 · sin(1.6 · t + phase), t in seconds since 2001-01-01 UTC.
    static double bobOffset(double secondsSinceReferenceDate, double phase);

signals:
    void resultChanged();
    void isExpandedChanged();
    void accentColorChanged();
    void isFollowUpListeningChanged();
    void bobOffsetChanged();

private:
    std::optional<AgentTaskResult> m_result;
    bool m_isExpanded = true;
    QColor m_accentColor = QColor::fromRgbF(0.2f, 0.56f, 1.0f);
    bool m_isFollowUpListening = false;
    double m_bobOffset = 0;
    double m_bobStep = 1;
};

} // namespace olto
