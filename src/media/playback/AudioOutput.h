#pragma once

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/playback/PresentationClock.h"

#include <QAudioDevice>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvani {

// The sound of a player on an output device. Its own thread renders the composition's audio
// as the device asks for it and tells the clock which position is being heard (the device's
// played time, which already leaves out what is still queued). Commands return at once; the
// destructor stops the sound and joins the thread.
class AudioOutput {
public:
    struct Events {
        std::function<void()> opened;             // on the audio thread
        std::function<void(std::string)> failed;  // a source cannot be opened or decoded
    };

    // Nullptr when the device takes no format we can render.
    static std::unique_ptr<AudioOutput> make(std::shared_ptr<const Composition> composition,
                                             std::optional<AudioMix> audioMix, const QAudioDevice& device,
                                             PresentationClock& clock, Events events);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Sounds from `from`, or goes on where it was paused when nothing was flushed since;
    // the clock follows it under `epoch`.
    void play(int epoch, const MediaTime& from);
    // Silent at once; what is queued stays for the next play.
    void pause();
    // Silent at once, and drops what is queued (after a seek).
    void flush();
    // False once the device failed; the player then runs on the system clock.
    bool isUsable() const { return usable_->load(); }

private:
    class Worker;
    AudioOutput() = default;
    QThread thread_;
    Worker* worker_ = nullptr;  // lives on thread_
    std::shared_ptr<std::atomic<bool>> usable_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace korvani
