#pragma once

#include "knowledge/OltoSkill.h"
#include "knowledge/StoreFile.h"

#include <QList>
#include <QObject>

namespace olto {

class OltoDebugLog;

// The user's skills, mirrored to "skills.json" in the data folder; the active ones become the
// skills section of the system prompt. The app makes one when the companion starts (the file is
// read then, never again) and hands it to its users; GUI thread only. Every change rewrites the
// whole file; a failed write keeps the change in memory.
class OltoSkillStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY skillsChanged)

public:
    static constexpr int maxSkills = 100;
    static constexpr int maxInjectedCharacters = 8000;

    // `debugLog` null: the shared debug log.
    explicit OltoSkillStore(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);

    // In stored order, oldest first.
    const QList<OltoSkill> &skills() const { return m_skills; }
    int count() const { return int(m_skills.size()); }
    QString filePath() const { return m_file.filePath(); }
    // The name the file was kept under when it did not decode at start; empty when none was.
    QString setAsideFileName() const { return m_file.setAsideFileName(); }

    // The active skills, most recently updated first (equal dates keep their stored order).
    QList<OltoSkill> activeSkills() const;
    // The preamble and as many whole skill blocks, newest first, as fit in `maxInjectedCharacters`
    // user-perceived characters; empty when none fits.
    QString promptSection() const;

    // Each change answers false when "skills.json" could not be written (the change is kept in
    // memory and written with the next one); a change that changes nothing answers true.
    // Switches a skill and stamps it as updated (also when the value does not change).
    bool setActive(const QUuid &id, bool isActive);
    // Replaces the stored skill with the same id, stamped as updated now.
    bool update(const OltoSkill &skill);
    // Appends a finished skill unchanged (the catalog's install).
    bool install(const OltoSkill &skill);
    // Makes and appends an active skill of the user's own.
    bool add(const QString &name, const QString &summary, const QString &whenToUse, const QString &instructions,
             const QString &category, const QString &iconSystemName);
    bool remove(const QUuid &id);
    // True while the file is behind the skills held here (the last write failed).
    bool hasUnsavedChanges() const { return m_file.hasUnsavedChanges(); }

    static QString promptPreamble();

signals:
    void skillsChanged();

private:
    void appendCapped(const OltoSkill &skill);
    bool commit(const QString &logMessage);

    OltoDebugLog *m_debugLog = nullptr;
    StoreFile m_file;
    QList<OltoSkill> m_skills;
};

} // namespace olto
