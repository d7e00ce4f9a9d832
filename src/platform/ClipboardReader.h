#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto {

// What CLIPBOARD held, by MIME type, in the formats worth giving back.
using ClipboardContents = QMap<QString, QByteArray>;

// Reads what CLIPBOARD holds so that it can be put back after the clipboard was lent for a
// moment. Another application's clipboard is asked for off the GUI thread, since an owner that
// never answers would otherwise hold the GUI for as long as Qt waits (5 s per request).
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;

    // The formats worth giving back: text, rich text, a list of files and a PNG picture. An
    // application's own formats are not: each is another request to an owner that may not answer,
    // and the application still finds its content in one of these.
    static const QStringList &keptFormats();
    // How long an owner has to say what its clipboard holds before it is taken as one that never
    // will.
    static constexpr double maxOwnerAnswerSeconds = 1.0;

    // Those of `formats` (among the kept ones) that the clipboard holds now: empty when it holds
    // none of them or has no owner. None when its owner did not say within `timeoutSeconds` what
    // it holds. Never holds the calling thread (GUI thread) waiting for another application.
    virtual QFuture<std::optional<ClipboardContents>> read(const QStringList &formats, double timeoutSeconds) = 0;

    // The process's reader: the X11 backend, unless a test installed another.
    static ClipboardReader &shared();
    static void setShared(ClipboardReader *reader); // nullptr restores the default
};

} // namespace olto
