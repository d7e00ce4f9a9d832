#pragma once

#include "panel/PanelVoiceCardViewModel.h"

#include <QColor>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace olto {

class AuthManager;
class CompanionManager;
class CompanionPanelViewModel;
class OltoUpcomingEventsCardViewModel;
class OltoUpcomingEventsLoader;
class PanelMusicCardViewModel;
class PanelVoiceStatusViewModel;
class PermissionsChecklistViewModel;

// The home page: the compact home until onboarding is complete with every permission granted
// (welcome, ready to start, or permissions revoked, with the checklist or the Start button), the
// header's status, the account row and the quit row. Made when the panel switches home and
// dropped when it leaves; work it starts (sign-out) does not depend on it. GUI thread only.
class PanelHomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel when it shows home.")
    Q_PROPERTY(OnboardingState onboardingState READ onboardingState NOTIFY stateChanged)
    Q_PROPERTY(bool showsChecklist READ showsChecklist NOTIFY stateChanged)
    Q_PROPERTY(bool showsStartButton READ showsStartButton NOTIFY stateChanged)
    Q_PROPERTY(bool showsAccountFooter READ showsAccountFooter NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QObject *status READ statusObject CONSTANT)
    Q_PROPERTY(QObject *checklist READ checklistObject CONSTANT)
    Q_PROPERTY(QString homeTabTitle READ homeTabTitle CONSTANT)
    Q_PROPERTY(QString welcomeTitle READ welcomeTitle CONSTANT)
    Q_PROPERTY(QString welcomeBody READ welcomeBody CONSTANT)
    Q_PROPERTY(QString welcomeNotice READ welcomeNotice CONSTANT)
    Q_PROPERTY(QString readyText READ readyText CONSTANT)
    Q_PROPERTY(QString revokedTitle READ revokedTitle CONSTANT)
    Q_PROPERTY(QString revokedBody READ revokedBody CONSTANT)
    Q_PROPERTY(QString startText READ startText CONSTANT)
    Q_PROPERTY(QString signOutText READ signOutText CONSTANT)
    Q_PROPERTY(QString quitText READ quitText CONSTANT)
    // Wide home
    Q_PROPERTY(QObject *voiceCard READ voiceCardObject CONSTANT)
    Q_PROPERTY(QObject *musicCard READ musicCardObject CONSTANT)
    Q_PROPERTY(QObject *upcomingEvents READ upcomingEventsObject CONSTANT)
    Q_PROPERTY(QString agentsTabTitle READ agentsTabTitle CONSTANT)
    Q_PROPERTY(QString settingsTooltip READ settingsTooltip CONSTANT)
    Q_PROPERTY(QString connectionsChipTitle READ connectionsChipTitle NOTIFY connectionsChanged)
    Q_PROPERTY(QString memoryChipTitle READ memoryChipTitle CONSTANT)
    Q_PROPERTY(QVariantList swatchColors READ swatchColors CONSTANT)
    Q_PROPERTY(int selectedSwatchIndex READ selectedSwatchIndex NOTIFY cursorColorChanged)
    Q_PROPERTY(bool hasResumableActivity READ hasResumableActivity NOTIFY resumableActivityChanged)
    Q_PROPERTY(QString resumableActivitySummary READ resumableActivitySummary NOTIFY resumableActivityChanged)
    Q_PROPERTY(QString resumeTitle READ resumeTitle CONSTANT)

public:
    // Onboarded × all granted; `Onboarded` (both) is the wide home's.
    enum class OnboardingState { NewUser, ReadyToStart, PermissionsRevoked, Onboarded };
    Q_ENUM(OnboardingState)

    // `panel` gives the signed-in e-mail; `authManager` may be none (no sign-out then).
    PanelHomeViewModel(CompanionManager *companionManager, AuthManager *authManager, CompanionPanelViewModel *panel,
                       QObject *parent = nullptr);

    OnboardingState onboardingState() const;
    bool showsChecklist() const;
    bool showsStartButton() const;
    bool showsAccountFooter() const { return !accountEmail().isEmpty(); }
    QString accountEmail() const;
    PanelVoiceStatusViewModel *status() const { return m_status; }
    PermissionsChecklistViewModel *checklist() const { return m_checklist; }
    QObject *statusObject() const;
    QObject *checklistObject() const;

    QString homeTabTitle() const { return QStringLiteral("Home"); }
    QString welcomeTitle() const { return QStringLiteral("Welcome to Olto."); }
    QString welcomeBody() const
    {
        return QStringLiteral("An AI that sees your screen, remembers everything, and works across all your devices. "
                              "Built by Kelzo.");
    }
    QString welcomeNotice() const
    {
        return QStringLiteral(
            "Screenshots are only captured when you use the hotkey — nothing runs silently in the background.");
    }
    QString readyText() const { return QStringLiteral("You're all set. Hit Start to meet Olto."); }
    QString revokedTitle() const { return QStringLiteral("Permissions needed"); }
    QString revokedBody() const
    {
        return QStringLiteral("Some permissions were revoked. Grant them below to keep using Olto.");
    }
    QString startText() const { return QStringLiteral("Start"); }
    QString signOutText() const { return QStringLiteral("Sign out"); }
    QString quitText() const { return QStringLiteral("Quit Olto"); }

    // The Home pill: shows home (already shown, so nothing changes).
    Q_INVOKABLE void showHome();
    // Start: the companion completes onboarding (the panel hides, the overlays show).
    Q_INVOKABLE void start();
    // Signs out in a task of its own that goes on when the page is left.
    Q_INVOKABLE void signOut();
    // The application's quit path (the same shutdown as SIGTERM).
    Q_INVOKABLE void quit();
    Q_INVOKABLE void close();

    // Tests: what quitting does instead of ending the process.
    void setQuitApplication(std::function<void()> quitApplication) { m_quitApplication = std::move(quitApplication); }

    // Wide home
    static QString resumeRequestText() { return QStringLiteral("let's pick up where we left off"); }
    static constexpr double resumeDelaySeconds = 0.3;
    static constexpr int upcomingVisibleEvents = 2;
    PanelVoiceCardViewModel *voiceCard() const { return m_voiceCard; }
    PanelMusicCardViewModel *musicCard() const { return m_musicCard; }
    QObject *voiceCardObject() const;
    QObject *musicCardObject() const;
    // The upcoming-events card's model with a loader of its own, made when the card first asks
    // (it enters the view); the next visit home makes new ones.
    OltoUpcomingEventsCardViewModel *upcomingEvents();
    QObject *upcomingEventsObject();
    QString agentsTabTitle() const { return QStringLiteral("Agents"); }
    QString settingsTooltip() const { return QStringLiteral("Settings"); }
    // "Connected apps" once "google" is among the connected providers (read only, never refreshed).
    QString connectionsChipTitle() const;
    static QString connectionsChipTitle(const QSet<QString> &connectedProviders);
    QString memoryChipTitle() const { return QStringLiteral("Memory"); }
    // The swatches' colours in the order blue, red, yellow, green.
    QVariantList swatchColors() const;
    int selectedSwatchIndex() const;
    bool hasResumableActivity() const;
    QString resumableActivitySummary() const;
    QString resumeTitle() const { return QStringLiteral("Continue where you left off"); }

    Q_INVOKABLE void showAgents();
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void showConnections();
    Q_INVOKABLE void showMemory();
    // The swatch at `index` (blue, red, yellow, green) becomes the cursor colour.
    Q_INVOKABLE void selectCursorColor(int index);
    // Hides the panel, then 0.3 s later asks the companion to pick up where the user left off;
    // the delayed request is the companion's own, so it runs also when this page is gone.
    Q_INVOKABLE void resumeLastActivity();
    // Tests: the entry spoken requests from the home take (tap to talk and resume).
    void setUserRequest(PanelUserRequest request);

signals:
    void stateChanged();
    void accountChanged();
    // Wide home
    void connectionsChanged();
    void cursorColorChanged();
    void resumableActivityChanged();

private:
    QPointer<CompanionManager> m_companionManager;
    QPointer<AuthManager> m_authManager;
    QPointer<CompanionPanelViewModel> m_panel;
    PanelVoiceStatusViewModel *m_status = nullptr;
    PermissionsChecklistViewModel *m_checklist = nullptr;
    std::function<void()> m_quitApplication;
    // Wide home
    void setUpWideHome();
    void showPage(int page);
    PanelVoiceCardViewModel *m_voiceCard = nullptr;
    PanelMusicCardViewModel *m_musicCard = nullptr;
    OltoUpcomingEventsCardViewModel *m_upcomingEvents = nullptr;
    PanelUserRequest m_userRequest;
};

} // namespace olto
