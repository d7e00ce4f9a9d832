// The local backend's multipart/form-data parser (the batch transcription upload). The first line
// of the input is the boundary, the rest the body.
#include "FuzzInput.h"
#include "localbackend/TranscriptionService.h"

using namespace localbackend;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    olto::fuzz::ensureApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    if (newline <= 0)
        return 0;
    TranscriptionService::Upload upload;
    (void)TranscriptionService::parseMultipart(input.mid(newline + 1), input.left(newline), upload);
    return 0;
}
