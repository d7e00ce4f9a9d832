#include "app/OltoAuthViewModel.h"

#include "app/AuthManager.h"
#include "app/TextGraphemes.h"
#include "core/AppBus.h"
#include "core/RunDetached.h"

namespace olto {

OltoAuthViewModel::OltoAuthViewModel(AuthManager &authManager, QObject *parent)
    : QObject(parent), m_authManager(&authManager)
{
    connect(&authManager, &AuthManager::isLoadingChanged, this, &OltoAuthViewModel::stateChanged);
    connect(&authManager, &AuthManager::errorMessageChanged, this, &OltoAuthViewModel::stateChanged);
    connect(this, &OltoAuthViewModel::formChanged, this, &OltoAuthViewModel::stateChanged);
}

void OltoAuthViewModel::setEmailInput(const QString &text)
{
    if (m_emailInput == text)
        return;
    m_emailInput = text;
    emit formChanged();
}

void OltoAuthViewModel::setPasswordInput(const QString &text)
{
    if (m_passwordInput == text)
        return;
    m_passwordInput = text;
    emit formChanged();
}

bool OltoAuthViewModel::isFormValid(const QString &email, const QString &password)
{
    return !email.trimmed().isEmpty() && TextGraphemes::count(password) >= minPasswordLength;
}

bool OltoAuthViewModel::isFormValid() const
{
    return isFormValid(m_emailInput, m_passwordInput);
}

bool OltoAuthViewModel::isLoading() const
{
    return m_authManager && m_authManager->isLoading();
}

bool OltoAuthViewModel::hasErrorMessage() const
{
    return m_authManager && m_authManager->hasErrorMessage();
}

QString OltoAuthViewModel::errorMessage() const
{
    return m_authManager ? m_authManager->errorMessageText() : QString();
}

QString OltoAuthViewModel::subtitle() const
{
    return m_isSignUpMode ? QStringLiteral("Create your account") : QStringLiteral("Sign in to continue");
}

QString OltoAuthViewModel::primaryButtonTitle() const
{
    return m_isSignUpMode ? QStringLiteral("Create Account") : QStringLiteral("Sign In");
}

QString OltoAuthViewModel::modeQuestion() const
{
    return m_isSignUpMode ? QStringLiteral("Already have an account?") : QStringLiteral("Don't have an account?");
}

QString OltoAuthViewModel::modeAction() const
{
    return m_isSignUpMode ? QStringLiteral("Sign In") : QStringLiteral("Sign Up");
}

QString OltoAuthViewModel::passwordContentType() const
{
    return m_isSignUpMode ? QStringLiteral("newPassword") : QStringLiteral("password");
}

void OltoAuthViewModel::submit()
{
    if (!m_authManager || !isSubmitEnabled())
        return;
    const QString email = m_emailInput.trimmed();
    if (m_isSignUpMode)
        runDetached(submitting(m_authManager->signUp(email, m_passwordInput)));
    else
        runDetached(submitting(m_authManager->signIn(email, m_passwordInput)));
}

QCoro::Task<void> OltoAuthViewModel::submitting(QCoro::Task<void> call)
{
    QPointer<OltoAuthViewModel> self(this);
    co_await std::move(call);
    if (!self)
        co_return;
    m_passwordInput.clear();
    emit formChanged();
}

void OltoAuthViewModel::reset()
{
    m_emailInput.clear();
    m_passwordInput.clear();
    const bool wasSignUpMode = m_isSignUpMode;
    m_isSignUpMode = false;
    emit formChanged();
    if (wasSignUpMode)
        emit modeChanged();
}

void OltoAuthViewModel::toggleMode()
{
    if (m_authManager)
        m_authManager->setErrorMessage(std::nullopt);
    m_isSignUpMode = !m_isSignUpMode;
    emit modeChanged();
}

void OltoAuthViewModel::close()
{
    AppBus::shared().postDismissPanel();
}

} // namespace olto
