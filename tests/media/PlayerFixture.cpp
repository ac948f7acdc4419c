#include "PlayerFixture.h"

#include "Fixtures.h"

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

std::shared_ptr<PlayerItem> itemOf(const Cut& cut)
{
    auto item = PlayerItem::make(cut.composition);
    item->videoComposition = cut.videoComposition;
    item->audioMix = cut.audioMix;
    return item;
}

Screen::Screen(Player& player)
{
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [this, &player](const QVideoFrame& frame) {
        shown.push_back({double(frame.startTime()) / 1e6, frame.size(), player.currentTime().seconds()});
        last = frame;
    });
    player.setVideoSink(&sink);
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace korvani::test
