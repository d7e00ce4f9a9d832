#include "platform/ClipboardReader.h"

#include "platform/linux/X11ClipboardReader.h"

namespace olto {

namespace {
ClipboardReader *g_clipboardReaderOverride = nullptr;
}

const QStringList &ClipboardReader::keptFormats()
{
    static const QStringList formats = {QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                        QStringLiteral("text/uri-list"), QStringLiteral("image/png")};
    return formats;
}

ClipboardReader &ClipboardReader::shared()
{
    if (g_clipboardReaderOverride)
        return *g_clipboardReaderOverride;
    static X11ClipboardReader reader;
    return reader;
}

void ClipboardReader::setShared(ClipboardReader *reader)
{
    g_clipboardReaderOverride = reader;
}

} // namespace olto
