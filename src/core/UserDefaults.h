#pragma once

#include <QObject>
#include <QSettings>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace olto {

// The user's preferences (~/.config/Olto/Olto.conf), with a registration domain: defaults that
// answer for keys the user never set and are never written to the file.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);

    // The process's defaults, opened on first use under the current XDG config folder.
    static UserDefaults &standard();
    // Tests: forget the standard instance so the next use reopens it (e.g. after moving XDG_CONFIG_HOME).
    static void resetStandard();

    void registerDefaults(const QVariantMap &defaults);

    bool contains(const QString &key) const; // set by the user (registered defaults do not count)
    QVariant value(const QString &key) const; // the user's value, else the registered default
    std::optional<QString> string(const QString &key) const;
    bool boolValue(const QString &key) const; // false when missing
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes and syncs the file's folder (the file is replaced by a rename).
    void sync();

    QString filePath() const;

signals:
    void changed(const QString &key);

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace olto
