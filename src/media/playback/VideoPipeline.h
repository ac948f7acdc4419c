#pragma once

#include "media/model/Composition.h"
#include "media/BoundedQueue.h"
#include "media/model/MediaTime.h"
#include "media/playback/PlaybackStatistics.h"
#include "media/playback/PresentationClock.h"
#include "media/model/VideoComposition.h"

#include <QVideoFrame>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace korvani {

// The pictures of a player: one thread renders frames ahead into a bounded queue, another
// hands each to the screen when the clock reaches its time. Events are reported on those
// threads; the destructor stops and joins both.
class VideoPipeline {
public:
    struct Events {
        std::function<void()> opened;                   // the sources could be opened
        std::function<void(std::string)> failed;        // a source cannot be opened or decoded
        // The frame to hand to the screen now, and when that was decided.
        std::function<void(QVideoFrame, PresentationClock::Clock::time_point)> show;
        std::function<void(int serial)> landed;         // the first frame of a seek is shown
        std::function<void(int serial)> primed;         // the queue is full for a seek
        std::function<void(int epoch)> reachedEnd;      // the running clock passed the end
    };

    VideoPipeline(std::shared_ptr<const Composition> composition, VideoComposition videoComposition,
                  Size outputSize, PresentationClock& clock, Events events);
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Starts opening the sources, then rendering from the last seek (time 0 before any).
    void start();
    // Frames from now on show `target` onwards, one frame duration apart.
    void seek(int serial, const MediaTime& target);
    void setOutputSize(Size size);
    // How long a frame takes from here to the screen; frames are handed over that much
    // before their time. Any thread.
    void setDisplayLatency(double seconds) { displayLatency_.store(seconds); }
    // The clock changed: look again at what to show.
    void wake() { queue_.wake(); }

    PlaybackStatistics statistics() const;

private:
    void render();
    void present();

    const std::shared_ptr<const Composition> composition_;
    const VideoComposition videoComposition_;
    const MediaTime end_;
    PresentationClock& clock_;
    const Events events_;
    // A picture rendered ahead, with the composition time it shows.
    struct Rendered {
        MediaTime time;
        QVideoFrame frame;
    };
    BoundedQueue<Rendered> queue_;
    std::atomic<double> displayLatency_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: written by the main thread, read by the render thread.
    int serial_ = 0;
    MediaTime target_ = MediaTime::zero();
    Size outputSize_;
    bool stopping_ = false;
    // Guarded by mutex_: written by the presenting thread.
    PlaybackStatistics statistics_;

    std::jthread renderThread_;
    std::jthread presentThread_;
};

} // namespace korvani
