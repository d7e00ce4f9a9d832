#include "panel/PanelAgentTaskViewModel.h"

#include "agent/OltoAgentManager.h"

namespace olto {

PanelAgentTaskViewModel::PanelAgentTaskViewModel(OltoAgentManager *agentManager, QObject *parent)
    : QObject(parent), m_agentManager(agentManager)
{
    if (!agentManager)
        return;
    AgentStepListModel *model = agentManager->agentStepsModel();
    connect(model, &AgentStepListModel::countChanged, this, &PanelAgentTaskViewModel::stepsChanged);
    connect(agentManager, &OltoAgentManager::pendingConfirmationRequestChanged, this,
            &PanelAgentTaskViewModel::onConfirmationChanged);
    connect(agentManager, &OltoAgentManager::pendingUserClickRequestChanged, this,
            &PanelAgentTaskViewModel::userTurnChanged);
}

QAbstractItemModel *PanelAgentTaskViewModel::steps() const
{
    return m_agentManager ? m_agentManager->agentStepsModel() : nullptr;
}

bool PanelAgentTaskViewModel::hasSteps() const
{
    return m_agentManager && !m_agentManager->agentSteps().isEmpty();
}

bool PanelAgentTaskViewModel::hasConfirmation() const
{
    return m_agentManager && m_agentManager->pendingConfirmationRequest().has_value();
}

QString PanelAgentTaskViewModel::commandText() const
{
    return hasConfirmation() ? visibleCommandText(m_agentManager->pendingConfirmationRequest()->command) : QString();
}

QString PanelAgentTaskViewModel::commandMarkup() const
{
    return hasConfirmation() ? visibleCommandMarkup(m_agentManager->pendingConfirmationRequest()->command) : QString();
}

QString PanelAgentTaskViewModel::riskReason() const
{
    return hasConfirmation() ? m_agentManager->pendingConfirmationRequest()->riskReason : QString();
}

bool PanelAgentTaskViewModel::hasUserTurn() const
{
    return m_agentManager && m_agentManager->hasPendingUserClickRequest();
}

QString PanelAgentTaskViewModel::userTurnLabel() const
{
    return m_agentManager ? m_agentManager->pendingUserClickLabel() : QString();
}

QString PanelAgentTaskViewModel::headerSymbol() const
{
    return hasConfirmation() ? QStringLiteral("exclamationmark.triangle.fill") : QString();
}

void PanelAgentTaskViewModel::answerConfirmation(bool allowed)
{
    // Allow is only reachable once the whole command has been in view.
    if (allowed && !isAllowEnabled())
        return;
    if (m_agentManager)
        m_agentManager->answerCommandConfirmation(allowed);
}

void PanelAgentTaskViewModel::continueUserStep()
{
    if (m_agentManager)
        m_agentManager->resumeUserStep(QLatin1String("continue"));
}

void PanelAgentTaskViewModel::close()
{
    if (m_agentManager)
        m_agentManager->reset();
}

void PanelAgentTaskViewModel::setCommandScrolledToEnd(bool atEnd)
{
    // Once the end has been seen the command has been shown whole; scrolling back up keeps Allow.
    if (!atEnd || m_commandScrolledToEnd || !hasConfirmation())
        return;
    m_commandScrolledToEnd = true;
    emit allowEnabledChanged();
}

void PanelAgentTaskViewModel::onConfirmationChanged()
{
    // Every request is read from its start: the box reports its end again for the new command.
    const bool wasEnabled = isAllowEnabled();
    m_commandScrolledToEnd = false;
    emit confirmationChanged();
    if (wasEnabled)
        emit allowEnabledChanged();
}

PanelAgentTaskViewModel::StepIndicator PanelAgentTaskViewModel::stepIndicator(const QString &status)
{
    if (status == QLatin1String("running"))
        return StepIndicator::Spinner;
    if (status == QLatin1String("awaitingConfirmation"))
        return StepIndicator::OrangeDot;
    if (status == QLatin1String("completed"))
        return StepIndicator::GreenDot;
    // A step that went wrong does not pass for one the user merely turned down.
    if (status == QLatin1String("failed"))
        return StepIndicator::RedDot;
    return StepIndicator::TertiaryDot;
}

double PanelAgentTaskViewModel::stepTextOpacity(const QString &status)
{
    return status == QLatin1String("running") || status == QLatin1String("awaitingConfirmation") ? 0.65 : 0.42;
}

namespace {
// Characters that would hide or reorder what runs: controls other than tab and line feed, the
// bidirectional and invisible format characters, and the line and paragraph separators.
bool isHiddenInCommand(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return (category == QChar::Other_Control && codePoint != U'\t' && codePoint != U'\n')
        || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString escapeName(char32_t codePoint)
{
    return QStringLiteral("⟨U+") + QString::number(uint(codePoint), 16).toUpper().rightJustified(4, QLatin1Char('0'))
        + QStringLiteral("⟩");
}

// The command in pieces: runs of ordinary text, and each hidden character on its own.
template<typename Text, typename Escape>
void walkCommand(const QString &command, Text &&text, Escape &&escape)
{
    QString run;
    for (const char32_t codePoint : command.toUcs4()) {
        if (!isHiddenInCommand(codePoint)) {
            run += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        text(run);
        run.clear();
        escape(codePoint);
    }
    text(run);
}
} // namespace

QString PanelAgentTaskViewModel::visibleCommandText(const QString &command)
{
    QString shown;
    shown.reserve(command.size());
    walkCommand(
        command, [&shown](const QString &run) { shown += run; },
        [&shown](char32_t codePoint) { shown += escapeName(codePoint); });
    return shown;
}

QString PanelAgentTaskViewModel::visibleCommandMarkup(const QString &command)
{
    // Spaces and line breaks kept as written; the command's own text can hold no markup.
    QString markup = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    walkCommand(
        command,
        [&markup](const QString &run) { markup += run.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); },
        [&markup](char32_t codePoint) {
            markup += QStringLiteral("<span style=\"color: #ffb27a; background-color: #4a2a12\">")
                + escapeName(codePoint).toHtmlEscaped() + QStringLiteral("</span>");
        });
    return markup + QStringLiteral("</span>");
}

} // namespace olto
