#include "panel/PanelSettingsViewModel.h"

#include "platform/CommandContainment.h"

#include "app/AuthManager.h"
#include "app/ProductProxyConventions.h"
#include "app/UserAPIKeys.h"
#include "core/CancellableTask.h"

#include <algorithm>

namespace olto {

PanelSettingsKeyRow::PanelSettingsKeyRow(QString account, QString service, QString symbol, QString title,
                                         QString placeholder, QObject *parent)
    : QObject(parent), m_account(std::move(account)), m_service(std::move(service)), m_symbol(std::move(symbol)), m_title(std::move(title)),
      m_placeholder(std::move(placeholder))
{
}

void PanelSettingsKeyRow::setInput(const QString &input)
{
    if (input == m_input)
        return;
    m_input = input;
    emit inputChanged();
}

bool PanelSettingsKeyRow::canSaveInput(const QString &input)
{
    return std::any_of(input.cbegin(), input.cend(),
                       [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); });
}

void PanelSettingsKeyRow::refresh()
{
    const std::optional<QString> stored = loadUserAPIKey(m_account);
    setIsSet(stored && !stored->isEmpty());
}

void PanelSettingsKeyRow::save()
{
    saveUserAPIKey(m_account, m_input);
    setInput(QString());
    refresh();
}

void PanelSettingsKeyRow::remove()
{
    saveUserAPIKey(m_account, std::nullopt);
    refresh();
}

void PanelSettingsKeyRow::setIsSet(bool isSet)
{
    if (isSet == m_isSet)
        return;
    m_isSet = isSet;
    emit isSetChanged();
}

PanelSettingsViewModel::PanelSettingsViewModel(AuthManager *authManager, ShowPage showPage,
                                               std::function<void()> showCapabilities, QObject *parent)
    : QObject(parent), m_authManager(authManager), m_showPage(std::move(showPage)),
      m_showCapabilities(std::move(showCapabilities)),
      m_anthropicKey(new PanelSettingsKeyRow(QString::fromLatin1(ProductProxyConventions::anthropicAccount),
                                             QStringLiteral("Anthropic"), QStringLiteral("brain"), QStringLiteral("Anthropic API key"),
                                             QStringLiteral("sk-ant-…"), this)),
      m_elevenLabsKey(new PanelSettingsKeyRow(QString::fromLatin1(ProductProxyConventions::elevenLabsAccount),
                                              QStringLiteral("ElevenLabs"), QStringLiteral("waveform"), QStringLiteral("ElevenLabs API key"),
                                              QStringLiteral("your ElevenLabs key"), this))
{
    // Looked at once per visit; the first look starts one contained process, then it is known.
    if (const std::optional<QString> why = CommandContainment::shared().unavailableReason()) {
        m_containmentOffText = QStringLiteral("Agent commands can't run contained here (") + *why
            + QStringLiteral("), so Olto asks before each one.");
    }
    if (authManager) {
        connect(authManager, &AuthManager::currentUserChanged, this, &PanelSettingsViewModel::accountChanged);
        connect(authManager, &AuthManager::errorMessageChanged, this, &PanelSettingsViewModel::errorMessageChanged);
    }
}

QObject *PanelSettingsViewModel::anthropicKeyObject() const
{
    return m_anthropicKey;
}

QObject *PanelSettingsViewModel::elevenLabsKeyObject() const
{
    return m_elevenLabsKey;
}

bool PanelSettingsViewModel::hasAccountEmail() const
{
    return m_authManager && m_authManager->currentUser() && m_authManager->currentUser()->email.has_value();
}

QString PanelSettingsViewModel::accountEmail() const
{
    return m_authManager ? m_authManager->currentUserEmail() : QString();
}

bool PanelSettingsViewModel::hasErrorMessage() const
{
    return m_authManager && m_authManager->hasErrorMessage();
}

QString PanelSettingsViewModel::errorMessage() const
{
    return m_authManager ? m_authManager->errorMessageText() : QString();
}

QString PanelSettingsViewModel::deleteAccountTitle() const
{
    return m_confirmingDelete ? QStringLiteral("Tap again to permanently delete") : QStringLiteral("Delete account");
}

QString PanelSettingsViewModel::apiKeysExplanation()
{
    return QStringLiteral("Your own Anthropic key powers Olto's AI and your ElevenLabs key its voice. "
                          "While a key is set, Olto uses it.");
}

QString PanelSettingsViewModel::deleteWarning()
{
    // Deletion removes the account at the service and signs out; what lives on this computer stays.
    return QStringLiteral("This permanently deletes your Olto account and its connected apps. It can't be undone. "
                          "Memory, skills, saved tasks and keys on this computer are not removed.");
}

void PanelSettingsViewModel::refreshKeyStatus()
{
    m_anthropicKey->refresh();
    m_elevenLabsKey->refresh();
}

void PanelSettingsViewModel::signOut()
{
    if (!m_authManager)
        return;
    // Never cancelled: on success the panel replaces this page with the sign-in view.
    launch<void>(CancelToken::none(), [auth = m_authManager](CancelToken) -> QCoro::Task<void> {
        if (auth)
            co_await auth->signOut();
    });
}

void PanelSettingsViewModel::deleteAccountTapped()
{
    if (m_isDeleting)
        return;
    if (!m_confirmingDelete) {
        setDeletion(true, false);
        return;
    }
    launch<void>(CancelToken::none(), [self = QPointer<PanelSettingsViewModel>(this)](CancelToken) -> QCoro::Task<void> {
        if (self)
            co_await self->deleteAccount();
    });
}

QCoro::Task<void> PanelSettingsViewModel::deleteAccount()
{
    // The page may be gone when the deletion ends (a successful one replaces it with the sign-in
    // view): nothing of it is touched then.
    QPointer<PanelSettingsViewModel> self(this);
    const QPointer<AuthManager> auth = m_authManager;
    setDeletion(m_confirmingDelete, true);
    if (auth)
        co_await auth->deleteAccount();
    if (self)
        self->setDeletion(false, false);
}

void PanelSettingsViewModel::setDeletion(bool confirmingDelete, bool isDeleting)
{
    if (confirmingDelete == m_confirmingDelete && isDeleting == m_isDeleting)
        return;
    m_confirmingDelete = confirmingDelete;
    m_isDeleting = isDeleting;
    emit deletionChanged();
}

void PanelSettingsViewModel::back()
{
    if (m_showPage)
        m_showPage(CompanionPanelViewModel::PanelPage::Home);
}

void PanelSettingsViewModel::openSkills()
{
    if (m_showPage)
        m_showPage(CompanionPanelViewModel::PanelPage::Skills);
}

void PanelSettingsViewModel::showCapabilities()
{
    if (m_showCapabilities)
        m_showCapabilities();
}

} // namespace olto
