/*
 * Generates test media with ffmpeg, then records what a player shows and what its sound device
 * plays. Frames are kept with the player's clock, while sound reads are stamped in
 * secondsSinceStart(); clock samples taken on that same scale let a beep's onset be compared with
 * the moment the clock reached it. A recording is started before playing, stopped after it, and
 * only then searched for onsets.
 */
#include "PlayerFixture.h"

#include "Fixtures.h"

#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

namespace korvani::test {

std::filesystem::path makePhoneVideo(const std::filesystem::path& file, double seconds)
{
    const std::string duration = std::to_string(seconds);
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + duration, "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=" + duration, "-c:v", "libx264", "-preset", "ultrafast",
            "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", file.string()});
    return file;
}

std::filesystem::path makeFlashes(const std::filesystem::path& file, double seconds)
{
    const std::string duration = std::to_string(seconds);
    // True for 0.1 s from each half second: t = 0.5 gives mod 0 (on), t = 0.6 gives 0.1 (off).
    // Picture and sound share it, so flash and beep coincide. The backslashes keep ffmpeg from
    // reading the commas as filter separators.
    const std::string on = "lt(mod(t+0.5\\,1)\\,0.1)";
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=black:s=640x360:r=30:d=" + duration +
                ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='" + on + "'",
            "-f", "lavfi", "-i", "aevalsrc='0.8*sin(2*PI*1000*t)*" + on + "':s=48000:d=" + duration, "-c:v",
            "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
            file.string()});
    return file;
}

double secondsSinceStart()
{
    // The first call sets the zero, so readings mean something only relative to each other.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::shared_ptr<PlayerItem> itemOf(const Cut& cut)
{
    auto item = PlayerItem::make(cut.composition);
    item->videoComposition = cut.videoComposition;
    item->audioMix = cut.audioMix;
    return item;
}

Screen::Screen(Player& player)
{
    // Captures this and the player by reference: the Screen must stay where it is, and the player
    // must be alive whenever a frame arrives. Connected before the sink is handed over, so a
    // picture delivered at once is recorded too.
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [this, &player](const QVideoFrame& frame) {
        shown.push_back({double(frame.startTime()) / 1e6, frame.size(), player.currentTime().seconds()});
        last = frame;
    });
    player.setVideoSink(&sink);
}

std::optional<double> clockReached(const std::vector<ClockSample>& samples, double t)
{
    for (size_t i = 1; i < samples.size(); ++i) {
        const ClockSample& a = samples[i - 1];
        const ClockSample& b = samples[i];
        // A step of 0.1 s or more is a jump, not running time, and is passed over. Between (at
        // 2.00, clock 0.74) and (2.02, 0.76), t = 0.75 gives 2.01.
        if (a.clock < t && b.clock >= t && b.clock - a.clock < 0.1)
            return a.at + (b.at - a.at) * (t - a.clock) / (b.clock - a.clock);
    }
    return std::nullopt;
}

bool Monitor::start()
{
    QAudioDevice device;
    // An input with the id "heard" wins wherever it is listed; otherwise the first monitor is
    // kept.
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        if (input.id() == "heard" || (device.isNull() && input.description().contains("Monitor of")))
            device = input;
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    source_.emplace(device, format);
    source_->setBufferSize(rate * int(sizeof(float)) / 100);  // 10 ms
    input_ = source_->start();
    if (!input_)
        return false;
    QObject::connect(input_, &QIODevice::readyRead, input_, [this] { read(); });
    return true;
}

void Monitor::stop()
{
    if (!input_)
        return;
    // Takes in what arrived since the last readyRead before the source stops.
    read();
    source_->stop();
    input_ = nullptr;
}

void Monitor::read()
{
    const QByteArray bytes = input_->readAll();
    const auto* s = reinterpret_cast<const float*>(bytes.constData());
    samples_.insert(samples_.end(), s, s + bytes.size() / sizeof(float));
    reads_.push_back({secondsSinceStart(), samples_.size()});
}

double Monitor::timeOf(size_t index) const
{
    const double at = double(index) / rate;
    // Reads of 4800 samples at 7.13 and 9600 at 7.21 give starts of 7.03 and 7.01; the smaller
    // wins, so sample 7200 left at 7.16. Limiting this to reads within 2 s lets the start follow
    // any drift between the two clocks. With no read that near, the result stays about 1e300.
    double start = 1e300;
    for (const Read& r : reads_) {
        const double t = double(r.total) / rate;
        if (std::abs(t - at) < 2.0)
            start = std::min(start, r.at - t);
    }
    return start + at;
}

std::vector<size_t> loudOnsets(const std::vector<float>& samples, float threshold, size_t quiet)
{
    std::vector<size_t> result;
    std::optional<size_t> lastLoud;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold)
            continue;
        // Quiet is counted from the last loud sample, not the last onset, so a tone's zero
        // crossings don't split it. With quiet = 3, loud samples 0, 2 and 7 give onsets 0 and 7.
        if (!lastLoud || i - *lastLoud > quiet)
            result.push_back(i);
        lastLoud = i;
    }
    return result;
}

std::vector<double> Monitor::onsets(float threshold) const
{
    std::vector<double> result;
    for (size_t i : loudOnsets(samples_, threshold, rate / 5))
        result.push_back(timeOf(i));
    return result;
}

long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = field + ":";
    // Matches only at the line's start; stol skips the padding and stops before "kB". An absent
    // field gives 0.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

long residentKilobytes()
{
    return statusKilobytes("VmRSS");
}

} // namespace korvani::test
