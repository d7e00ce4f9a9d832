#pragma once

#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>
#include <memory>

namespace olto::test {

// A store's world in a test: a private XDG tree, the manual clock (calendar dates start at
// ManualScheduler::initialSecondsSinceEpoch) and a debug log of its own.
struct StoreTestRig {
    TemporaryHome home;
    ScopedManualScheduler scheduler;
    std::unique_ptr<OltoDebugLog> debugLog = std::make_unique<OltoDebugLog>(home.path() + QStringLiteral("/logs"));

    // Now as the stores write it: seconds since 2001-01-01 UTC.
    double now() const { return scheduler.clock.secondsSinceEpoch() - 978307200.0; }

    static QString dataPath(const QString &name) { return AppPaths::dataDir() + QLatin1Char('/') + name; }

    static void writeData(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(AppPaths::dataDir());
        QFile file(dataPath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    static QByteArray readData(const QString &name)
    {
        QFile file(dataPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QJsonDocument readJson(const QString &name) { return QJsonDocument::fromJson(readData(name)); }

    static QStringList asideCopies(const QString &name)
    {
        return QDir(AppPaths::dataDir()).entryList({name + QStringLiteral(".corrupt-*")}, QDir::Files, QDir::Name);
    }

    // The messages of the "info" lines written so far, in order.
    QStringList infoLines() const { return linesOf(QStringLiteral("info")); }
    // The messages of the "error" lines written so far, in order.
    QStringList errorLines() const { return linesOf(QStringLiteral("error")); }

    QStringList linesOf(const QString &category) const
    {
        debugLog->waitForIdle();
        QFile file(debugLog->filePath());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        const QString marker = QStringLiteral("  [") + category + QStringLiteral("] ");
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const auto at = line.indexOf(marker);
            if (at >= 0)
                messages.append(line.mid(at + marker.size()));
        }
        return messages;
    }
};

} // namespace olto::test
