#include "support/TestEnvironment.h"

#include "core/BundleConfig.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace olto::test {

namespace {
const char *kVariables[6] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "OLTO_INFO_INI"};
}

TemporaryHome::TemporaryHome()
{
    for (int i = 0; i < 6; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString root = m_dir.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/.local/state").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
    qunsetenv("OLTO_INFO_INI");
    UserDefaults::resetStandard();
    BundleConfig::reload();
}

TemporaryHome::~TemporaryHome()
{
    for (int i = 0; i < 6; ++i) {
        if (m_saved[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], m_saved[i]);
    }
    UserDefaults::resetStandard();
    BundleConfig::reload();
}

void TemporaryHome::setInfo(const QString &iniText)
{
    const QString path = m_dir.path() + "/Info.override.ini";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(iniText.toUtf8());
    file.close();
    qputenv("OLTO_INFO_INI", path.toUtf8());
    BundleConfig::reload();
}

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("OLTO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QDir::currentPath() : fromEnv;
}

int realTimeBound(int ms)
{
    return ms * std::max(1, qEnvironmentVariableIntValue("OLTO_TEST_TIME_SCALE"));
}

} // namespace olto::test
