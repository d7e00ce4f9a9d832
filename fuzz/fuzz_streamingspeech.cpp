// The streaming speech service's messages as the session decodes them: the envelope, then the
// turn or the error message its type names. Decoding may refuse with an OltoError, nothing else.
#include "FuzzInput.h"
#include "core/OltoError.h"
#include "voice/AssemblyAIStreamingMessages.h"

using namespace olto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray utf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto envelope = AssemblyAIStreamingMessages::decodeEnvelope(utf8);
        (void)envelope;
    } catch (const OltoError &) {
    }
    try {
        const auto turn = AssemblyAIStreamingMessages::decodeTurn(utf8);
        (void)turn.transcript;
    } catch (const OltoError &) {
    }
    try {
        const auto error = AssemblyAIStreamingMessages::decodeError(utf8);
        (void)error.text();
    } catch (const OltoError &) {
    }
    return 0;
}
