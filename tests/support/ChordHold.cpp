#include "support/ChordHold.h"

#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"

#include <QTest>

#include <X11/keysym.h>

namespace olto::test {

namespace {

bool holdUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript,
                    unsigned long secondKey)
{
    auto &streaming = backend.transcription().streaming();
    streaming.script.turnTranscript = transcript.toLower();
    streaming.script.formattedTurnTranscript = transcript;
    const qsizetype connectionsBefore = streaming.connections().size();
    keyboard.key(XK_Control_L, true);
    keyboard.key(secondKey, true);
    const bool heard = QTest::qWaitFor([&] {
        const auto connections = streaming.connections();
        return connections.size() > connectionsBefore && connections.last().audioFrames.size() >= 10;
    }, realTimeBound(15000));
    keyboard.key(secondKey, false);
    keyboard.key(XK_Control_L, false);
    return heard;
}

} // namespace

bool holdChordUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript)
{
    return holdUntilHeard(backend, keyboard, transcript, XK_Alt_L);
}

bool holdDictationChordUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript)
{
    return holdUntilHeard(backend, keyboard, transcript, XK_Shift_L);
}

} // namespace olto::test
