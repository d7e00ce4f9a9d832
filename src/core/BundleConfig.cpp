#include "core/BundleConfig.h"

#include "core/AppPaths.h"

#include <QFile>
#include <memory>

namespace olto {

namespace {
std::unique_ptr<BundleConfig> &instance()
{
    static std::unique_ptr<BundleConfig> config;
    return config;
}

void mergeFile(QHash<QString, QString> &into, const QString &path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto values = BundleConfig::parse(file.readAll());
    for (auto it = values.begin(); it != values.end(); ++it)
        into.insert(it.key(), it.value());
}
} // namespace

QHash<QString, QString> BundleConfig::parse(const QByteArray &text)
{
    QHash<QString, QString> values;
    QString all = QString::fromUtf8(text);
    if (all.startsWith(QChar(0xFEFF))) // editors may save a byte-order mark
        all.remove(0, 1);
    const auto lines = all.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

BundleConfig::BundleConfig()
{
    mergeFile(m_values, QStringLiteral(":/olto/Info.ini"));
    mergeFile(m_values, AppPaths::configDir() + QStringLiteral("/Info.ini"));
    mergeFile(m_values, qEnvironmentVariable("OLTO_INFO_INI"));
}

BundleConfig &BundleConfig::shared()
{
    auto &config = instance();
    if (!config)
        config.reset(new BundleConfig());
    return *config;
}

void BundleConfig::reload()
{
    instance().reset(new BundleConfig());
}

std::optional<QString> BundleConfig::string(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    const QString value = it.value().trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString BundleConfig::string(const QString &key, const QString &fallback) const
{
    return string(key).value_or(fallback);
}

std::optional<QString> infoPlistString(const QString &key)
{
    return BundleConfig::shared().string(key);
}

} // namespace olto
