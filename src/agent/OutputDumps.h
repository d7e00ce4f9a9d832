#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>

namespace olto {

// The bytes that a dump in a command's output shows, so they can be looked at as what they are:
// `xxd` (also `-p`, `-i`, `-g1`, `-c N`), `hexdump` and `hexdump -C`/`hd`, `od` with `-c`, `-b`,
// `-x`, `-t x1` (with or without addresses, `-An`, and the `z` column). A secret printed this way
// is spread over the dump's lines, a few characters each, or shows only as numbers.
//
// Each byte of the output is looked at once; a line that does not start like a dump's (most
// lines) is passed over at its first characters.
class OutputDumps {
public:
    // One line of a dump: where its bytes stand in the output (after its address, up to its
    // end, the column of characters included) and which of the block's bytes it shows.
    struct Line {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype firstByte = 0;
        qsizetype endByte = 0;
    };
    // Consecutive lines of one dump and the bytes they show together.
    struct Block {
        QByteArray bytes;
        QList<Line> lines;
    };

    static QList<Block> blocksIn(QStringView text);
};

} // namespace olto
