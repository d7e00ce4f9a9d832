// The model client's reading of a streamed agent turn: the event-stream line reader fed in random
// pieces, each "data: " line decoded as JSON and handed to the agent-turn parser, as the client
// does. The lines must not depend on where the pieces were cut.
#include "FuzzInput.h"
#include "clients/AgentTurnParser.h"
#include "clients/EventStreamLineReader.h"
#include "core/OltoError.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace olto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const fuzz::SplitInput input = fuzz::split(data, size);

    // The bound is small so over-long lines are reached too.
    constexpr qsizetype maxLine = 4096;
    QList<QByteArray> whole;
    EventStreamLineReader wholeReader(maxLine);
    const auto collect = [&whole](QByteArrayView line) {
        whole.append(line.toByteArray());
        return true;
    };
    wholeReader.feed(input.stream, collect);
    wholeReader.finish(collect);

    QList<QByteArray> pieces;
    AgentTurnParser parser([](const QString &) {});
    bool failed = false;
    EventStreamLineReader reader(maxLine);
    const auto handle = [&](QByteArrayView line) {
        pieces.append(line.toByteArray());
        const auto payload = EventStreamLineReader::dataPayload(line);
        if (!payload || failed)
            return true;
        const QJsonDocument document = QJsonDocument::fromJson(payload->toByteArray());
        if (!document.isObject())
            return true;
        try {
            parser.handleEvent(document.object());
        } catch (const OltoError &) {
            failed = true; // an error event ends the turn; the lines still count
        }
        return true;
    };
    for (QByteArrayView piece : input.pieces)
        reader.feed(piece, handle);
    reader.finish(handle);

    fuzz::require(reader.hasOverflowed() == wholeReader.hasOverflowed());
    if (!reader.hasOverflowed())
        fuzz::require(pieces == whole);
    (void)parser.result();
    return 0;
}
