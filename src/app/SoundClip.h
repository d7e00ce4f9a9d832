#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace olto {

// One loaded sound effect that can be rewound and started. The real one plays through the
// desktop's audio output; tests use a recording fake.
class SoundClip {
public:
    virtual ~SoundClip() = default;
    // Back to the beginning; a sound that is playing goes on from there.
    virtual void rewind() = 0;
    virtual void play() = 0;
};

// Makes a clip from a resource file, or nothing when the file cannot be used.
using SoundClipLoader = std::function<std::unique_ptr<SoundClip>(const QString &filePath)>;

} // namespace olto
