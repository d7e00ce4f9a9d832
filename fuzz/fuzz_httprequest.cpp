// The local backend's HTTP request reader, fed in random pieces: the outcome must not depend on
// where the pieces were cut, and a complete request never holds more than the bounds allow.
#include "FuzzInput.h"
#include "localbackend/HttpRequestReader.h"

using namespace localbackend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    olto::fuzz::ensureApplication();
    const olto::fuzz::SplitInput input = olto::fuzz::split(data, size);

    HttpRequestReader whole;
    whole.feed(input.stream);
    HttpRequestReader pieces;
    for (QByteArrayView piece : input.pieces)
        pieces.feed(piece.toByteArray());

    olto::fuzz::require(whole.status() == pieces.status());
    if (whole.status() == HttpRequestReader::Status::complete) {
        const HttpRequest a = whole.takeRequest();
        const HttpRequest b = pieces.takeRequest();
        olto::fuzz::require(a.body == b.body && a.method == b.method && a.rawTarget == b.rawTarget);
        olto::fuzz::require(a.body.size() <= HttpRequestReader::maxBodyBytes);
    }
    return 0;
}
