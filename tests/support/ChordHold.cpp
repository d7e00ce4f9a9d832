#include "support/ChordHold.h"

#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"

#include <QTest>

#include <X11/keysym.h>

namespace olto::test {

bool holdChordUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript)
{
    auto &streaming = backend.transcription().streaming();
    streaming.script.turnTranscript = transcript.toLower();
    streaming.script.formattedTurnTranscript = transcript;
    const qsizetype connectionsBefore = streaming.connections().size();
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_Alt_L, true);
    const bool heard = QTest::qWaitFor([&] {
        const auto connections = streaming.connections();
        return connections.size() > connectionsBefore && connections.last().audioFrames.size() >= 10;
    }, realTimeBound(15000));
    keyboard.key(XK_Alt_L, false);
    keyboard.key(XK_Control_L, false);
    return heard;
}

} // namespace olto::test
