#pragma once

#include "media/playback/PlaybackStatistics.h"
#ifndef Q_MOC_RUN  // moc cannot parse the standard headers these include
#include "media/model/MediaTime.h"
#include "media/playback/PlayerItem.h"
#endif

#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QVideoSink;

namespace korvani {

// Plays one item: pictures to a video sink at the size it is shown, sound to the default
// output device (silently on the system clock when there is none). Main thread only; the
// decoding and rendering run ahead on worker threads, and the destructor stops and joins them.
// The sources are opened from the next turn of the event loop on, so a sink and an output
// size set right after construction serve the first frame.
// Every asynchronous request calls its completion exactly once, on the main thread, always
// after the call that made it has returned: with true when it was carried out, with false
// when a later request superseded it, the item failed or the player was destroyed first
// (then after the player is gone: a completion must not reach for a destroyed player).
// An item whose status is still unknown when its player is destroyed becomes failed.
class Player : public QObject {
    Q_OBJECT
public:
    // With one item, advance and pause both stop at the end; none keeps the rate and
    // holds the last frame until a seek.
    enum class ActionAtItemEnd { advance, pause, none };

    explicit Player(std::shared_ptr<PlayerItem> item, QObject* parent = nullptr);
    ~Player() override;

    std::shared_ptr<PlayerItem> currentItem() const;

    ActionAtItemEnd actionAtItemEnd = ActionAtItemEnd::pause;

    void play();
    void pause();
    float rate() const;  // 1 while playing, 0 while paused

    // The time on the composition's timeline; invalid before the item is ready.
    MediaTime currentTime() const;

    // Default tolerance: may land on a nearby frame.
    void seek(const MediaTime& time, std::function<void(bool finished)> completion);
    // Zero tolerances land on the exact frame.
    void seek(const MediaTime& time, const MediaTime& toleranceBefore, const MediaTime& toleranceAfter,
              std::function<void(bool finished)> completion);
    // Fills the pipeline so that play() starts at once.
    void preroll(float rate, std::function<void(bool finished)> completion);

    // Where the pictures go (the sink of a QML VideoOutput); nullptr for none. Frames reach
    // the sink on the main thread, early by the time they still take to reach the screen
    // (the view draws it and swaps; see setDrawTime), so that they are seen at their time.
    Q_INVOKABLE void setVideoSink(QVideoSink* sink);
    // The size the view shows the pictures at, in pixels; frames are rendered at it (rounded
    // to even numbers). Until it is set, frames have the video composition's render size.
    Q_INVOKABLE void setOutputSize(QSize pixels);

    // How long the view takes from being handed a frame to the swap that shows it; frames are
    // handed over that much earlier.
    void setDrawTime(double seconds);

    // Frames shown, late and dropped since the player was made; the way to the screen.
    PlaybackStatistics statistics() const;
    // Whether the audio device drives the clock (false when playing silently).
    bool isClockedByAudio() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvani
