#include "agent/AgentResultCardModel.h"

#include "core/Scheduler.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtMath>
#include <cmath>
#include <limits>

namespace olto {

AgentResultCardModel::AgentResultCardModel(QObject *parent) : QObject(parent) {}

void AgentResultCardModel::setResult(std::optional<AgentTaskResult> result)
{
    if (result == m_result)
        return;
    m_result = std::move(result);
    emit resultChanged();
}

double AgentResultCardModel::bobPhase() const
{
    return m_result ? bobPhase(m_result->taskID) : 0;
}

void AgentResultCardModel::setIsExpanded(bool isExpanded)
{
    if (isExpanded == m_isExpanded)
        return;
    m_isExpanded = isExpanded;
    emit isExpandedChanged();
}

void AgentResultCardModel::setAccentColor(const QColor &color)
{
    if (color == m_accentColor)
        return;
    m_accentColor = color;
    emit accentColorChanged();
}

void AgentResultCardModel::setIsFollowUpListening(bool isListening)
{
    if (isListening == m_isFollowUpListening)
        return;
    m_isFollowUpListening = isListening;
    emit isFollowUpListeningChanged();
}

QString AgentResultCardModel::followUpSymbol() const
{
    return m_isFollowUpListening ? QStringLiteral("stop.circle.fill") : QStringLiteral("mic.fill");
}

QColor AgentResultCardModel::followUpSymbolColor() const
{
    return m_isFollowUpListening ? QColor::fromRgbF(0.9f, 0.24f, 0.22f) : QColor(Qt::black);
}

QString AgentResultCardModel::followUpText() const
{
    return m_isFollowUpListening ? QStringLiteral("Listening… tap to send") : QStringLiteral("Follow up with agent");
}

void AgentResultCardModel::copySummary() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(summary());
}

double AgentResultCardModel::bobOffsetNow() const
{
    return bobOffset(Scheduler::shared().secondsSinceEpoch() - referenceDateOffset, bobPhase());
}

void AgentResultCardModel::updateBobOffset()
{
    const double offset = std::round(bobOffsetNow() / m_bobStep) * m_bobStep;
    if (offset == m_bobOffset)
        return;
    m_bobOffset = offset;
    emit bobOffsetChanged();
}

double AgentResultCardModel::secondsUntilBobMoves() const
{
    // The sine reaches a level c · amplitude at angles asin(c) and π − asin(c) (each plus whole
    // turns): the nearest one ahead of now, for the two levels half a step either side.
    const double angle = bobAngularSpeed * (Scheduler::shared().secondsSinceEpoch() - referenceDateOffset) + bobPhase();
    double ahead = std::numeric_limits<double>::infinity();
    for (const double level : {m_bobOffset - m_bobStep / 2, m_bobOffset + m_bobStep / 2}) {
        const double c = level / bobAmplitude;
        if (c < -1 || c > 1)
            continue;
        const double crossing = std::asin(c);
        for (const double target : {crossing, M_PI - crossing}) {
            double delta = std::fmod(target - angle, 2 * M_PI);
            if (delta < 0)
                delta += 2 * M_PI;
            if (delta < 1e-9)
                delta += 2 * M_PI;
            ahead = std::min(ahead, delta);
        }
    }
    return std::isfinite(ahead) ? ahead / bobAngularSpeed : 1.0 / 60;
}

double AgentResultCardModel::bobPhase(const QUuid &taskID)
{
    const QByteArray bytes = taskID.toRfc4122();
    const int sum = int(quint8(bytes.at(0))) + int(quint8(bytes.at(8)));
    return double(sum) / 510.0 * 2 * M_PI;
}

double AgentResultCardModel::bobOffset(double secondsSinceReferenceDate, double phase)
{
    return bobAmplitude * std::sin(bobAngularSpeed * secondsSinceReferenceDate + phase);
}

} // namespace olto
