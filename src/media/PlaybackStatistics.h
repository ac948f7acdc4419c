#pragma once

namespace korvani {

// What a player counts while it shows frames.
struct PlaybackStatistics {
    long presented = 0;    // frames shown while the clock ran
    long late = 0;         // shown more than half a frame after their time
    long dropped = 0;      // skipped because the next frame was already due
    double maxOffset = 0;  // largest distance between the clock and the frame shown, seconds
};

} // namespace korvani
