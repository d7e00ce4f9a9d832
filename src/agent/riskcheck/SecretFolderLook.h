#pragma once

// Whether a folder holds a file whose text is a secret, found by a bounded walk: a recursive
// search or a `find -exec cat` over a project prints its `.env` whatever the folder is called.
// Internal to the risk check.

#include <QString>
#include <QStringList>

namespace olto::riskcheck {

class SecretFolderLook {
public:
    // At most this many files of one walk have their start read (1 MB in all); a walk with more
    // is not complete, whatever the names of the others.
    static constexpr qsizetype maxFilesRead = 64;

    struct Found {
        bool isComplete = true;  // false: the walk passed the check's bound of looks at the disk
        QStringList secretFiles; // the files below the folder that hold a secret
    };

    // `skipsHidden`: the reader leaves hidden files and folders alone (a search that honours
    // them only when told). Looked at once per folder in a check.
    static Found look(const QString &folder, const QString &home, bool skipsHidden);
};

} // namespace olto::riskcheck
