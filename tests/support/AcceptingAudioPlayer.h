#pragma once

#include "clients/SpeechAudioPlayer.h"

namespace olto::test {

// Plays nothing and takes any bytes: a speech reply counts as a success by arriving.
class AcceptingAudioPlayer : public SpeechAudioPlayer {
public:
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override { co_return; }
    void stop() override {}
    bool isPlaying() const override { return false; }
    double duration() const override { return 1; }
};

} // namespace olto::test
