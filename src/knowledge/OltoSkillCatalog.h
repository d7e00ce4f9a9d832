#pragma once

#include "knowledge/CatalogSkill.h"
#include "knowledge/OltoSkill.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

namespace olto {

class AuthManager;
class OltoSkillStore;

// The client of the shared skills catalog the product proxy serves: lists published skills,
// installs one as a local skill, counts installs, and lets a signed-in user submit a skill and an
// administrator review submissions. It keeps no state between calls, so one instance may serve
// any number of them. GUI thread only. The operations are virtual so views can be tested with a
// catalog of their own.
//
// Failures are OltoError: in `errorDomain` with one of `Error` (`badURL`, `badServerResponse`,
// `userAuthenticationRequired`), "Network" for transport failures, "Decoding" for replies that
// are not a list of complete entries.
class OltoSkillCatalog {
public:
    enum Error { badURL = -1000, badServerResponse = -1011, userAuthenticationRequired = -1013 };
    static QString errorDomain() { return QStringLiteral("URL"); }

    // The text of a skill submitted for review.
    struct PublishDraft {
        QString name;
        QString summary;
        QString whenToUse;
        QString instructions;
        QString category;
        QString icon;
    };

    // `workerBaseURL`: the product proxy's base address without a trailing "/". `skillStore`
    // receives installs.
    OltoSkillCatalog(QString workerBaseURL, AuthManager *authManager, OltoSkillStore *skillStore);
    virtual ~OltoSkillCatalog() = default;

    const QString &workerBaseURL() const { return m_workerBaseURL; }
    AuthManager *authManager() const { return m_authManager; }

    // GET "/skills" without "Authorization": "category" unless it is exactly "All", then "q" when
    // the query holds more than spaces and tabs (sent untrimmed). Status 200 only.
    virtual QCoro::Task<QList<CatalogSkill>> fetch(std::optional<QString> category, std::optional<QString> query);
    // The local skill that already carries this entry's id as its `remoteID`, untouched; otherwise
    // a new active copy stored in the skill store, with its install counted in the background.
    virtual OltoSkill install(const CatalogSkill &skill);
    // POST "/skills/<id>/install" without a body; silent without a token; the reply is ignored.
    virtual QCoro::Task<void> recordInstall(QString id);
    // GET "/skills/pending"; every failure to get a 200 is `userAuthenticationRequired`.
    virtual QCoro::Task<QList<CatalogSkill>> fetchPending();
    // POST "/skills/<id>/moderate" with {"action": "approve" | "reject"}; any 2xx succeeds.
    virtual QCoro::Task<void> moderate(QString id, bool approve);
    // POST "/skills" with the draft's six keys and "author_name" (the user's e-mail) when known.
    virtual QCoro::Task<void> publish(PublishDraft draft);

    // `id` as one path segment: every byte outside A–Z a–z 0–9 - _ ~ percent-encoded.
    static QByteArray encodedPathSegment(const QString &id);
    // Base + "/skills/<id>/<action>"; invalid for an empty id, "." or "..".
    static QUrl entryAddress(const QString &workerBaseURL, const QString &id, const QByteArray &action);
    // Base + an encoded path; invalid unless it is an http or https address.
    static QUrl address(const QString &workerBaseURL, const QByteArray &encodedPath);

    static constexpr double requestTimeout = 60.0;

private:
    static QCoro::Task<void> sendInstallCount(QString workerBaseURL, QPointer<AuthManager> authManager, QString id);

    QString m_workerBaseURL;
    QPointer<AuthManager> m_authManager;
    QPointer<OltoSkillStore> m_skillStore;
};

} // namespace olto
