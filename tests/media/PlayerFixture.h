#pragma once

// What the player tests and the player benchmark share: a phone-like source, the item of a
// cut, a screen that records the frames a player shows, and the process's resident memory.

#include "CutFixture.h"
#include "media/Player.h"

#include <QVideoFrame>
#include <QVideoSink>

#include <filesystem>
#include <memory>
#include <vector>

namespace korvani::test {

// 1920 × 1080 at 30 fps with a 440 Hz tone and a key frame every second, as phones record.
std::filesystem::path makePhoneVideo(const std::filesystem::path& file, double seconds);

std::shared_ptr<PlayerItem> itemOf(const Cut& cut);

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

long residentKilobytes();

} // namespace korvani::test
