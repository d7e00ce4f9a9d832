#pragma once

#include "panel/CompanionPanelViewModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace olto {

class AuthManager;

// One row of the own-keys card: the key of one service account in the secret store. The typed
// text lives only here (never logged) and goes with the page.
class PanelSettingsKeyRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString account READ account CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    // What a screen reader calls the row's buttons: both rows show "Save" and "Remove".
    Q_PROPERTY(QString saveButtonName READ saveButtonName CONSTANT)
    Q_PROPERTY(QString removeButtonName READ removeButtonName CONSTANT)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY inputChanged)
    Q_PROPERTY(bool isSet READ isSet NOTIFY isSetChanged)

public:
    PanelSettingsKeyRow(QString account, QString service, QString symbol, QString title, QString placeholder,
                        QObject *parent = nullptr);

    QString account() const { return m_account; }
    QString symbol() const { return m_symbol; }
    QString title() const { return m_title; }
    QString placeholder() const { return m_placeholder; }
    QString saveButtonName() const { return QStringLiteral("Save ") + m_service + QStringLiteral(" key"); }
    QString removeButtonName() const { return QStringLiteral("Remove ") + m_service + QStringLiteral(" key"); }
    QString input() const { return m_input; }
    void setInput(const QString &input);
    bool canSave() const { return canSaveInput(m_input); }
    bool isSet() const { return m_isSet; }

    // Save stays disabled while the input is empty once spaces and tabs are taken off both ends;
    // line breaks count as content here (the store trims them when saving).
    static bool canSaveInput(const QString &input);

    // The flag from the store: set when a non-empty key is stored (a locked or missing keyring
    // reads as no key).
    Q_INVOKABLE void refresh();
    // Stores the input as typed (the store trims it), clears the input, then reads the flag back.
    Q_INVOKABLE void save();
    // Removes the stored key, then reads the flag back: a removal the store refused still shows
    // the key that is still sent with requests.
    Q_INVOKABLE void remove();

signals:
    void inputChanged();
    void isSetChanged();

private:
    void setIsSet(bool isSet);

    QString m_account;
    QString m_service;
    QString m_symbol;
    QString m_title;
    QString m_placeholder;
    QString m_input;
    bool m_isSet = false;
};

// The settings page: links to the skills page and the capabilities showcase, the user's own
// service keys, and the account (e-mail, sign-out, two-tap deletion). Made afresh on every visit;
// sign-out and deletion run as tasks that outlive it and reach it only through a QPointer.
class PanelSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *anthropicKey READ anthropicKeyObject CONSTANT)
    Q_PROPERTY(QObject *elevenLabsKey READ elevenLabsKeyObject CONSTANT)
    Q_PROPERTY(bool hasAccountEmail READ hasAccountEmail NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY deletionChanged)
    Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY deletionChanged)
    Q_PROPERTY(QString deleteAccountTitle READ deleteAccountTitle NOTIFY deletionChanged)
    Q_PROPERTY(QString apiKeysExplanation READ apiKeysExplanation CONSTANT)
    Q_PROPERTY(QString deleteWarning READ deleteWarning CONSTANT)
    // Empty while the agent's commands can run contained; otherwise why not, for the agent's line.
    Q_PROPERTY(QString containmentOffText READ containmentOffText CONSTANT)

public:
    using ShowPage = std::function<void(CompanionPanelViewModel::PanelPage page)>;

    // `authManager` may be null (tests of the keys alone): the account section is then empty and
    // its actions do nothing.
    PanelSettingsViewModel(AuthManager *authManager, ShowPage showPage, std::function<void()> showCapabilities,
                           QObject *parent = nullptr);

    PanelSettingsKeyRow *anthropicKey() const { return m_anthropicKey; }
    PanelSettingsKeyRow *elevenLabsKey() const { return m_elevenLabsKey; }
    QObject *anthropicKeyObject() const;
    QObject *elevenLabsKeyObject() const;

    bool hasAccountEmail() const;
    QString accountEmail() const;
    bool hasErrorMessage() const;
    QString errorMessage() const;
    bool confirmingDelete() const { return m_confirmingDelete; }
    bool isDeleting() const { return m_isDeleting; }
    QString deleteAccountTitle() const;
    static QString apiKeysExplanation();
    static QString deleteWarning();
    QString containmentOffText() const { return m_containmentOffText; }

    Q_INVOKABLE void refreshKeyStatus();
    Q_INVOKABLE void saveAnthropicKey() { m_anthropicKey->save(); }
    Q_INVOKABLE void saveElevenLabsKey() { m_elevenLabsKey->save(); }
    Q_INVOKABLE void removeAnthropicKey() { m_anthropicKey->remove(); }
    Q_INVOKABLE void removeElevenLabsKey() { m_elevenLabsKey->remove(); }
    // Starts the sign-out; the panel root shows the sign-in view once the user is signed out.
    Q_INVOKABLE void signOut();
    // First tap: ask for confirmation. Second tap: start the deletion.
    Q_INVOKABLE void deleteAccountTapped();
    // Runs the deletion and returns to idle when it ends, whatever its outcome.
    QCoro::Task<void> deleteAccount();

    Q_INVOKABLE void back();
    Q_INVOKABLE void openSkills();
    Q_INVOKABLE void showCapabilities();

signals:
    void accountChanged();
    void errorMessageChanged();
    void deletionChanged();

private:
    void setDeletion(bool confirmingDelete, bool isDeleting);

    QPointer<AuthManager> m_authManager;
    QString m_containmentOffText;
    ShowPage m_showPage;
    std::function<void()> m_showCapabilities;
    PanelSettingsKeyRow *m_anthropicKey = nullptr;
    PanelSettingsKeyRow *m_elevenLabsKey = nullptr;
    bool m_confirmingDelete = false;
    bool m_isDeleting = false;
};

} // namespace olto
