#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace olto {

// The bundle's configuration keys: the built-in resources/Info.ini, overridden key by key by the
// user's ~/.config/Olto/Info.ini and then by the file named in OLTO_INFO_INI (how scripts/run and
// tests point the app at the local backend). Files are plain "Key = value" lines; "#" and ";"
// start comments.
class BundleConfig {
public:
    static BundleConfig &shared();
    // Rereads the files (tests change the environment between cases).
    static void reload();

    // The trimmed value of `key`, or none when it is missing or blank.
    std::optional<QString> string(const QString &key) const;
    // The value, or `fallback` when missing or blank.
    QString string(const QString &key, const QString &fallback) const;

    static QHash<QString, QString> parse(const QByteArray &text);

private:
    BundleConfig();
    QHash<QString, QString> m_values;
};

// The trimmed, non-empty string of a bundle configuration key.
std::optional<QString> infoPlistString(const QString &key);

} // namespace olto
