#pragma once

namespace korvani {

// What a player counts while it shows frames.
struct PlaybackStatistics {
    long presented = 0;    // frames shown while the clock ran
    long late = 0;         // reached the screen more than half a frame after their time
    long dropped = 0;      // skipped because the next frame was already due
    double maxOffset = 0;  // largest distance between a frame's time and the clock when it reached the screen, seconds
    double displayLatency = 0;  // how long a frame takes from the hand-over to the screen, seconds
};

} // namespace korvani
