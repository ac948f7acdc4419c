#pragma once

#include "MediaTime.h"
#include "PlayerItem.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QVideoSink;

namespace korvani {

// Plays one item: pictures to a video sink at the size it is shown, sound to the default
// output device (silently on the system clock when there is none). Main thread only; the
// decoding and rendering run ahead on worker threads, and the destructor stops and joins them.
// Every asynchronous request calls its completion exactly once, on the main thread.
class Player : public QObject {
    Q_OBJECT
public:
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

    // Where the pictures go; frames are rendered at the sink's current size.
    void setVideoSink(QVideoSink* sink);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvani
