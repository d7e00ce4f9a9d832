#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olto {

class AccountPresence;
class AuthManager;
class OltoAuthViewModel;
class CompanionManager;
class SpotifyNowPlayingManager;

// The tray panel's root: which content shows (the sign-in form while no user is signed in, the
// pages otherwise), the current page, and the reveal state driven by the panel notifications.
class CompanionPanelViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tray panel window.")
    Q_PROPERTY(bool showsAuthView READ showsAuthView NOTIFY showsAuthViewChanged)
    Q_PROPERTY(QObject *authViewModel READ authViewModel CONSTANT)
    Q_PROPERTY(QObject *companionManager READ companionManagerObject CONSTANT)
    Q_PROPERTY(QObject *nowPlaying READ nowPlayingObject CONSTANT)
    Q_PROPERTY(Page page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool hasResumableActivity READ hasResumableActivity NOTIFY resumableActivityChanged)
    Q_PROPERTY(QString resumableActivitySummary READ resumableActivitySummary NOTIFY resumableActivityChanged)
    Q_PROPERTY(bool isRevealed READ isRevealed NOTIFY isRevealedChanged)
    Q_PROPERTY(QString signedInEmail READ signedInEmail NOTIFY showsAuthViewChanged)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)

public:
    enum class Page { Home };
    Q_ENUM(Page)

    // The sign-in view is built on `authManager` (none in tests that never show it).
    CompanionPanelViewModel(CompanionManager *companionManager, AccountPresence *account, AuthManager *authManager,
                            SpotifyNowPlayingManager *nowPlaying, QObject *parent = nullptr);

    bool showsAuthView() const;
    QObject *authViewModel() const;
    QObject *companionManagerObject() const;
    QObject *nowPlayingObject() const;
    Page page() const { return m_page; }
    bool hasResumableActivity() const { return !m_resumableActivitySummary.isEmpty(); }
    QString resumableActivitySummary() const { return m_resumableActivitySummary; }
    bool isRevealed() const { return m_isRevealed; }
    QString signedInEmail() const;
    double panelWidth() const { return 760; }

    // Switches the page and asks the window to fit it.
    void setPage(Page page);
    // The panel's close actions.
    Q_INVOKABLE void close();

signals:
    void showsAuthViewChanged();
    void pageChanged();
    void resumableActivityChanged();
    void isRevealedChanged();

private:
    void setRevealed(bool revealed);

    QPointer<CompanionManager> m_companionManager;
    QPointer<AccountPresence> m_account;
    OltoAuthViewModel *m_authViewModel = nullptr;
    QPointer<SpotifyNowPlayingManager> m_nowPlaying;
    Page m_page = Page::Home;
    QString m_resumableActivitySummary;
    bool m_isRevealed = false;
};

} // namespace olto
