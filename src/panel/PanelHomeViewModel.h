#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace olto {

class AuthManager;
class CompanionManager;
class CompanionPanelViewModel;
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

signals:
    void stateChanged();
    void accountChanged();

private:
    QPointer<CompanionManager> m_companionManager;
    QPointer<AuthManager> m_authManager;
    QPointer<CompanionPanelViewModel> m_panel;
    PanelVoiceStatusViewModel *m_status = nullptr;
    PermissionsChecklistViewModel *m_checklist = nullptr;
    std::function<void()> m_quitApplication;
};

} // namespace olto
