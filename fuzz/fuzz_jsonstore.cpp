// The JSON store's load of whatever a file holds: it decodes, or the file is set aside and the
// store starts empty; a save after it always succeeds and loads back.
#include "FuzzInput.h"
#include "core/JsonFileStore.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace olto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/store.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    JsonFileStore store(path);
    const QJsonDocument loaded = store.load();
    fuzz::require(store.save(loaded.isNull() ? QJsonDocument(QJsonObject{}) : loaded));
    fuzz::require(!store.load().isNull());
    // Copies set aside would pile up over millions of runs.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.path() + QLatin1Char('/') + name);
    return 0;
}
