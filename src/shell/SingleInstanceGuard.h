#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace olto {

// One Olto per user session and data folder. The first launch holds a lock file in the user's runtime directory
// (mode 0700) and listens on a local socket beside it; a later launch finds the lock held, asks
// the holder to show its panel and ends, so the stores only ever have one writer. A lock left by
// a killed instance names a dead process and is taken over.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Primary, HandedOver, Failed };

    // `directory` is the per-session runtime directory (XDG_RUNTIME_DIR by default); the lock and
    // the socket are named after the data folder by default, `name` ("olto") otherwise.
    explicit SingleInstanceGuard(QObject *parent = nullptr);
    SingleInstanceGuard(const QString &directory, QObject *parent = nullptr);
    SingleInstanceGuard(const QString &directory, const QString &name, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Must run before any store is opened. On Failed, `error` says why.
    Outcome claim(QString *error);

signals:
    // Another launch in this session asked for the panel.
    void activationRequested();

private:
    void listen(const QString &socketPath);
    // Asks the instance listening at `socketPath` to show its panel; false (with `error`) when
    // none answers.
    bool handOver(const QString &socketPath, QString *error);
    void acceptConnections();

    QString m_directory;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace olto
