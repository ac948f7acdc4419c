#pragma once

// What the player tests and the player benchmarks share: a phone-like source, a source that
// flashes and beeps, the item of a cut, a screen that records the frames a player shows, an
// ear on the sound device's monitor, and the process's resident memory.

#include "CutFixture.h"
#include "media/playback/Player.h"

#include <QAudioSource>
#include <QVideoFrame>
#include <QVideoSink>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvani::test {

// 1920 × 1080 at 30 fps with a 440 Hz tone and a key frame every second, as phones record.
std::filesystem::path makePhoneVideo(const std::filesystem::path& file, double seconds);

// 640 × 360 at 30 fps, black with a white flash and a 1 kHz beep for 0.1 s half a second
// after every whole second; PCM sound, so that a beep's onset is sample-sharp.
std::filesystem::path makeFlashes(const std::filesystem::path& file, double seconds);

std::shared_ptr<PlayerItem> itemOf(const Cut& cut);

// Seconds on the steady clock since the process started.
double secondsSinceStart();

// Records what reaches a player's video sink: each frame with the player's time on arrival.
struct Screen {
    struct Shown {
        double time;   // the frame's composition time, seconds
        QSize size;
        double clock;  // the player's currentTime() on arrival
    };
    QVideoSink sink;
    std::vector<Shown> shown;
    QVideoFrame last;

    explicit Screen(Player& player);
};

// The player's clock read at a moment (secondsSinceStart).
struct ClockSample {
    double at;
    double clock;
};
// When the clock reached composition time `t`, between two samples of a running clock.
std::optional<double> clockReached(const std::vector<ClockSample>& samples, double t);

// Where each sound louder than `threshold` after at least `quiet` samples of quiet began.
std::vector<size_t> loudOnsets(const std::vector<float>& samples, float threshold, size_t quiet);

// What leaves the sound device, heard on its monitor, with the time each sample left. A read
// hands over samples that arrived before it, never after: sample n left at start + n / rate,
// where start is the smallest (read time − samples read so far / rate) of the reads around it.
class Monitor {
public:
    static constexpr int rate = 48000;

    // False when there is no monitor to listen on.
    bool start();
    void stop();

    const std::vector<float>& samples() const { return samples_; }
    // When sample `index` left the device, in secondsSinceStart().
    double timeOf(size_t index) const;
    // When each sound louder than `threshold` after at least 0.2 s of quiet began.
    std::vector<double> onsets(float threshold = 0.2f) const;

private:
    struct Read {
        double at;
        size_t total;
    };
    void read();

    std::optional<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    std::vector<float> samples_;
    std::vector<Read> reads_;
};

// A field of /proc/self/status that the kernel counts in kilobytes, such as "VmData".
long statusKilobytes(const std::string& field);
long residentKilobytes();

} // namespace korvani::test
