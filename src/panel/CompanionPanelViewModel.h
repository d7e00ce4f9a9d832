#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QVariantAnimation;

namespace olto {

class AccountPresence;
class AuthManager;
class OltoAgentManager;
class OltoAuthViewModel;
class CompanionManager;
class ImprovedTextBannerViewModel;
class SpotifyNowPlayingManager;
struct PanelPageEntry;

// The tray panel's root: what the panel shows (the sign-in form while no user is signed in, the
// improved-text banner while a text waits, the current page otherwise), the navigation between
// pages with each page's view model made on entry and dropped on exit, following a running agent
// task onto its page, and the reveal and hide driven by the panel notifications.
class CompanionPanelViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tray panel window.")
    Q_PROPERTY(bool showsAuthView READ showsAuthView NOTIFY contentChanged)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QObject *authViewModel READ authViewModel CONSTANT)
    Q_PROPERTY(QObject *companionManager READ companionManagerObject CONSTANT)
    Q_PROPERTY(QObject *nowPlaying READ nowPlayingObject CONSTANT)
    Q_PROPERTY(PanelPage panelPage READ panelPage NOTIFY panelPageChanged)
    Q_PROPERTY(QUrl pageView READ pageView NOTIFY panelPageChanged)
    Q_PROPERTY(QObject *pageViewModel READ pageViewModel NOTIFY panelPageChanged)
    Q_PROPERTY(bool homeIsWide READ homeIsWide NOTIFY homeIsWideChanged)
    Q_PROPERTY(double homeWidth READ homeWidth NOTIFY homeIsWideChanged)
    Q_PROPERTY(bool hasResumableActivity READ hasResumableActivity NOTIFY resumableActivityChanged)
    Q_PROPERTY(QString resumableActivitySummary READ resumableActivitySummary NOTIFY resumableActivityChanged)
    Q_PROPERTY(bool isRevealed READ isRevealed NOTIFY isRevealedChanged)
    // 0 hidden, 1 shown; the reveal spring overshoots 1 a little.
    Q_PROPERTY(double revealProgress READ revealProgress NOTIFY revealProgressChanged)
    Q_PROPERTY(QString signedInEmail READ signedInEmail NOTIFY contentChanged)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)
    // Improved-text banner
    Q_PROPERTY(QObject *improvedTextBanner READ improvedTextBannerObject CONSTANT)

public:
    enum class PanelPage { Home, Memory, Connections, Settings, Agents, Skills, AgentTask };
    Q_ENUM(PanelPage)
    enum class Content { SignIn, ImprovedTextBanner, Page };
    Q_ENUM(Content)

    static constexpr double compactHomeWidth = 460;
    static constexpr double wideHomeWidth = 720;

    // The sign-in view is built on `authManager` (none in tests that never show it).
    CompanionPanelViewModel(CompanionManager *companionManager, AccountPresence *account, AuthManager *authManager,
                            SpotifyNowPlayingManager *nowPlaying, QObject *parent = nullptr);
    ~CompanionPanelViewModel() override;

    Content content() const { return m_content; }
    bool showsAuthView() const { return m_content == Content::SignIn; }
    QObject *authViewModel() const;
    QObject *companionManagerObject() const;
    QObject *nowPlayingObject() const;
    PanelPage panelPage() const { return m_panelPage; }
    QUrl pageView() const { return m_pageView; }
    QObject *pageViewModel() const { return m_pageViewModel; }
    bool homeIsWide() const { return m_homeIsWide; }
    double homeWidth() const { return m_homeIsWide ? wideHomeWidth : compactHomeWidth; }
    bool hasResumableActivity() const { return m_resumableActivitySummary.has_value(); }
    QString resumableActivitySummary() const { return m_resumableActivitySummary.value_or(QString()); }
    bool isRevealed() const { return m_isRevealed; }
    double revealProgress() const { return m_revealProgress; }
    QString signedInEmail() const;
    double panelWidth() const { return 760; }
    // Improved-text banner
    QObject *improvedTextBannerObject() const;

    // Where pages come from (panelPageEntry unless a test stands pages in).
    void setPageRegistry(std::function<PanelPageEntry(PanelPage)> registry) { m_pageRegistry = std::move(registry); }

    // The one navigation operation: the current page changes nothing and posts nothing.
    Q_INVOKABLE void showPage(olto::CompanionPanelViewModel::PanelPage page);
    // "oltoPanelResize": the page changed, the window fits it.
    Q_INVOKABLE void postPanelResize();
    // The running flag turned to `isRunning`: onto the task page, or home from it.
    void followAgentTask(bool isRunning);
    // Settings' capabilities button: dismiss the panel, then the companion's showcase.
    Q_INVOKABLE void showCapabilities();
    // The close action of the panel and of every page.
    Q_INVOKABLE void postDismissPanel();
    Q_INVOKABLE void close() { postDismissPanel(); }

    // "oltoPanelAnimateIn": refresh the summary, poll the music, restart the reveal from hidden.
    Q_INVOKABLE void animateIn();
    // "oltoPanelAnimateOut": stop polling and ease out.
    void animateOut();
    // A press while the panel is still revealing: the controls go at once to where they will
    // stand, so the press lands on the one the user aimed at (the reveal scales them from 0.9).
    void finishReveal();

signals:
    void contentChanged();
    void panelPageChanged();
    void homeIsWideChanged();
    void resumableActivityChanged();
    void isRevealedChanged();
    void revealProgressChanged();

private:
    // True when what shows changed.
    bool updateContent();
    void updateHomeIsWide();
    void watchAgentManager();
    // Sets the page with its view and view model, without posting.
    void setPage(PanelPage page);
    // The page again from the running flag, after the page content was hidden.
    void syncPageWithAgent();
    void setRevealed(bool revealed);
    void animateRevealTo(double target, bool spring);
    void setRevealProgress(double progress);

    QPointer<CompanionManager> m_companionManager;
    QPointer<AccountPresence> m_account;
    QPointer<AuthManager> m_authManager;
    OltoAuthViewModel *m_authViewModel = nullptr;
    QPointer<SpotifyNowPlayingManager> m_nowPlaying;
    QPointer<OltoAgentManager> m_agentManager;
    QMetaObject::Connection m_agentConnection;
    Content m_content = Content::SignIn;
    PanelPage m_panelPage = PanelPage::Home;
    QUrl m_pageView;
    QPointer<QObject> m_pageViewModel;
    std::function<PanelPageEntry(PanelPage)> m_pageRegistry;
    bool m_homeIsWide = false;
    std::optional<QString> m_resumableActivitySummary;
    bool m_isRevealed = false;
    double m_revealProgress = 0;
    QVariantAnimation *m_revealAnimation = nullptr;
    double m_revealFrom = 0;
    double m_revealTo = 0;
    bool m_revealSprings = false;
    int m_revealGeneration = 0;
    bool m_isRevealPending = false;
    // Improved-text banner
    ImprovedTextBannerViewModel *m_improvedTextBanner = nullptr;
};

} // namespace olto
