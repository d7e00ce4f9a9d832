#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>

namespace olto {

class OltoAgentManager;

// The running agent task page: the agent manager's steps and the two moments where it waits for
// the user (a risky command to allow or deny, a guided step to continue). The page keeps no
// state of the task; everything comes from the agent manager and every control calls it.
//
// The command box shows the whole command before Allow can be pressed: characters that would
// hide or reorder what runs are shown as visible escapes, and a command taller than the box
// keeps Allow disabled until the box has been scrolled to its end.
class PanelAgentTaskViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel for its running-task page.")
    Q_PROPERTY(int maxCommandBoxLines READ maxCommandBoxLinesValue CONSTANT)
    Q_PROPERTY(QAbstractItemModel *steps READ steps CONSTANT)
    Q_PROPERTY(bool hasSteps READ hasSteps NOTIFY stepsChanged)
    Q_PROPERTY(bool hasConfirmation READ hasConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString commandText READ commandText NOTIFY confirmationChanged)
    Q_PROPERTY(QString commandMarkup READ commandMarkup NOTIFY confirmationChanged)
    Q_PROPERTY(QString riskReason READ riskReason NOTIFY confirmationChanged)
    Q_PROPERTY(bool isAllowEnabled READ isAllowEnabled NOTIFY allowEnabledChanged)
    Q_PROPERTY(bool hasUserTurn READ hasUserTurn NOTIFY userTurnChanged)
    Q_PROPERTY(QString userTurnLabel READ userTurnLabel NOTIFY userTurnChanged)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY confirmationChanged)

public:
    // The command box's height in lines before it scrolls.
    static constexpr int maxCommandBoxLines = 12;

    explicit PanelAgentTaskViewModel(OltoAgentManager *agentManager, QObject *parent = nullptr);

    int maxCommandBoxLinesValue() const { return maxCommandBoxLines; }

    QAbstractItemModel *steps() const;
    bool hasSteps() const;
    bool hasConfirmation() const;
    QString commandText() const;
    QString commandMarkup() const;
    QString riskReason() const;
    bool isAllowEnabled() const { return hasConfirmation() && m_commandScrolledToEnd; }
    bool hasUserTurn() const;
    QString userTurnLabel() const;
    // The header's mark: the warning triangle while a command waits, else none (the spinner).
    QString headerSymbol() const;

    // Deny (false) and Allow (true): resumes the waiting agent once; a second press finds
    // nothing waiting and does nothing.
    Q_INVOKABLE void answerConfirmation(bool allowed);
    // Continue: ends a waiting guided step with the word "continue"; nothing when none waits.
    Q_INVOKABLE void continueUserStep();
    // Close: the agent manager drops the task and answers whatever waits (a command: Deny).
    Q_INVOKABLE void close();
    // The command box reports whether its end is in view (true for a command that fits).
    Q_INVOKABLE void setCommandScrolledToEnd(bool atEnd);

    // What the row of a step shows, by the step's status name.
    enum class StepIndicator { Spinner, OrangeDot, GreenDot, TertiaryDot, RedDot };
    Q_ENUM(StepIndicator)
    Q_INVOKABLE static olto::PanelAgentTaskViewModel::StepIndicator stepIndicator(const QString &status);
    Q_INVOKABLE static double stepTextOpacity(const QString &status);

    // The command as the box shows it: control characters other than tab and line feed, and
    // the bidirectional and invisible format characters, as "⟨U+XXXX⟩", so what is read is what
    // runs.
    static QString visibleCommandText(const QString &command);
    // The same as rich text for the box: every character of the command escaped, and each
    // "⟨U+XXXX⟩" drawn as a tinted tag, so a command that spells "⟨U+202E⟩" itself (typed text)
    // never looks like an escape.
    static QString visibleCommandMarkup(const QString &command);

signals:
    void stepsChanged();
    void confirmationChanged();
    void allowEnabledChanged();
    void userTurnChanged();

private:
    void onConfirmationChanged();

    QPointer<OltoAgentManager> m_agentManager;
    bool m_commandScrolledToEnd = false;
};

} // namespace olto
