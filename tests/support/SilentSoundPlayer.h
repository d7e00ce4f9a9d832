#pragma once

#include "app/OltoSoundPlayer.h"

#include <memory>

namespace olto::test {

// The app's sound player with every clip silent: what plays a sound runs as usual, and nothing
// is heard or needs an audio device.
inline std::unique_ptr<OltoSoundPlayer> silentSoundPlayer()
{
    return std::make_unique<OltoSoundPlayer>(QStringLiteral(":/olto/sounds"), [](const QString &) {
        class Silent : public SoundClip {
            void rewind() override {}
            void play() override {}
        };
        return std::make_unique<Silent>();
    });
}

} // namespace olto::test
