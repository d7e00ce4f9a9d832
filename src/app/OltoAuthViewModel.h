#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace olto {

class AuthManager;

// The sign-in form behind OltoAuthView: its two fields, the sign-in / create-account mode, and
// every text and enabled state the view shows. The account itself is the shared AuthManager's.
class OltoAuthViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made in C++ with the AuthManager")
    Q_PROPERTY(QString emailInput READ emailInput WRITE setEmailInput NOTIFY formChanged)
    Q_PROPERTY(QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY formChanged)
    Q_PROPERTY(bool isSignUpMode READ isSignUpMode NOTIFY modeChanged)
    Q_PROPERTY(bool isFormValid READ isFormValid NOTIFY formChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSubmitEnabled READ isSubmitEnabled NOTIFY stateChanged)
    Q_PROPERTY(double buttonFillOpacity READ buttonFillOpacity NOTIFY stateChanged)
    Q_PROPERTY(double buttonShadowOpacity READ buttonShadowOpacity NOTIFY stateChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY modeChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY modeChanged)
    Q_PROPERTY(QString modeQuestion READ modeQuestion NOTIFY modeChanged)
    Q_PROPERTY(QString modeAction READ modeAction NOTIFY modeChanged)
    Q_PROPERTY(QString passwordContentType READ passwordContentType NOTIFY modeChanged)
    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder CONSTANT)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(double modeSwitchDuration READ modeSwitchDuration CONSTANT)
public:
    static constexpr int minPasswordLength = 6;

    explicit OltoAuthViewModel(AuthManager &authManager, QObject *parent = nullptr);

    QString emailInput() const { return m_emailInput; }
    void setEmailInput(const QString &text);
    QString passwordInput() const { return m_passwordInput; }
    void setPasswordInput(const QString &text);
    bool isSignUpMode() const { return m_isSignUpMode; }

    // A non-blank e-mail and a password of at least six user-perceived characters.
    bool isFormValid() const;
    static bool isFormValid(const QString &email, const QString &password);
    bool isLoading() const;
    bool isSubmitEnabled() const { return isFormValid() && !isLoading(); }
    double buttonFillOpacity() const { return isSubmitEnabled() ? 1.0 : 0.35; }
    double buttonShadowOpacity() const { return isSubmitEnabled() ? 0.3 : 0.0; }
    bool hasErrorMessage() const;
    QString errorMessage() const;

    QString title() const { return QStringLiteral("Olto"); }
    QString subtitle() const;
    QString primaryButtonTitle() const;
    QString modeQuestion() const;
    QString modeAction() const;
    // What the password field offers to password managers: a new password when creating one.
    QString passwordContentType() const;
    QString emailPlaceholder() const { return QStringLiteral("Email"); }
    QString passwordPlaceholder() const { return QStringLiteral("Password"); }
    double modeSwitchDuration() const { return 0.15; }

    // The primary button: signs in or creates the account with the trimmed e-mail and the
    // password as typed. Does nothing while the button is disabled. Once the call finishes,
    // successful or not, the password is cleared: it is not kept in memory past its use.
    Q_INVOKABLE void submit();
    // The mode link: clears the account error and switches mode, keeping what was typed.
    Q_INVOKABLE void toggleMode();
    // The close button: asks for the panel to be dismissed.
    Q_INVOKABLE void close();
    // A fresh form, as each appearance of the sign-in view starts: both fields empty, sign-in mode.
    void reset();

signals:
    void formChanged();
    void modeChanged();
    void stateChanged();

private:
    QCoro::Task<void> submitting(QCoro::Task<void> call);

    QPointer<AuthManager> m_authManager;
    QString m_emailInput;
    QString m_passwordInput;
    bool m_isSignUpMode = false;
};

} // namespace olto
