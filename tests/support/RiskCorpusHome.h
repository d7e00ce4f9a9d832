#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace olto::test {

// One command of the team's risk corpus: its class word, the command as bash gets it, and the
// line it starts on.
struct RiskCorpusRow {
    QString kind;
    QString command;
    int line = 0;
};

// The home folder the risk corpus is judged in, made to look like a real one: keys in ~/.ssh,
// browser profiles, a project, downloads that would do harm if run, files that an overwrite would
// hit. `create` makes it and points HOME and XDG_CONFIG_HOME of this process at it.
class RiskCorpusHome {
public:
    bool create();
    QString path() const { return m_home.path(); }

    // A table of tests/agent/riskcorpus: a row is a class word, blanks, then the command; lines
    // indented by four blanks continue it on a new line (here-documents); "#" starts a comment line.
    static QList<RiskCorpusRow> readCorpus(const QString &fileName);

private:
    bool writeFile(const QString &relativePath, const QByteArray &content);
    // A real archive, so that a check that looks inside one finds files the extraction replaces.
    bool makeArchive(const QString &program, const QStringList &arguments, const QString &relativePath);

    QTemporaryDir m_home;
};

} // namespace olto::test
