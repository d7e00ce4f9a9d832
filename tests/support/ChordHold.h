#pragma once

#include <QString>

namespace localbackend {
class LocalBackend;
}

namespace olto::test {

class XTestKeyboard;

// Holds Ctrl+Alt while the microphone plays, until the local speech service has heard some of it,
// with `transcript` as what it will have heard; then lets go, also when it heard nothing, so a
// failure leaves no key held. True when the service heard the hold.
bool holdChordUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript);
// The same with the dictation chord, Ctrl+Shift.
bool holdDictationChordUntilHeard(localbackend::LocalBackend &backend, XTestKeyboard &keyboard, const QString &transcript);

} // namespace olto::test
