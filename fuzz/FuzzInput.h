#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Shared by the fuzz targets: a Qt application object for the classes that want one, and a way to
// cut one input into the pieces a connection would deliver.
namespace olto::fuzz {

// Makes the QCoreApplication once per process (libFuzzer calls the target millions of times).
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "olto-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The input's first byte seeds the cut points; the rest is the stream. Pieces are 1 to 64 bytes,
// so boundaries fall everywhere: inside a line, a UTF-8 character, or a CR LF pair.
struct SplitInput {
    QByteArray stream;
    QList<QByteArrayView> pieces;
};

inline SplitInput split(const uint8_t *data, size_t size)
{
    SplitInput input;
    if (size == 0)
        return input;
    uint32_t state = data[0] * 2654435761u + 1;
    input.stream = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QByteArrayView all(input.stream);
    for (qsizetype at = 0; at < all.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype length = qMin<qsizetype>(1 + (state >> 16) % 64, all.size() - at);
        input.pieces.append(all.sliced(at, length));
        at += length;
    }
    return input;
}

// A property that must hold: a broken one is a finding, reported as a crash.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace olto::fuzz
