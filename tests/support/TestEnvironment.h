#pragma once

#include <QString>
#include <QTemporaryDir>

namespace olto::test {

// Points HOME and the XDG folders at a fresh temporary tree for the life of the object, and
// resets the process-wide settings objects so they reopen there.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return m_dir.path(); }
    // Writes an Info.ini override (OLTO_INFO_INI) with these lines and reloads the bundle config.
    void setInfo(const QString &iniText);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[6];
};

// Source tree path (tests read fixtures from it).
QString sourceDir();

} // namespace olto::test
