#include "VideoPipeline.h"

#include "base/Error.h"
#include "media/render/Renderer.h"
#include "media/playback/SinkFrameConverter.h"
#include "base/ThreadName.h"

#include <algorithm>
#include <cmath>

namespace korvani {

namespace {

// Pictures rendered ahead of the screen: a fifth of a second at 30 frames a second rides out a
// slow frame, and a seek still fills it (and reports itself primed) quickly.
constexpr size_t renderedAhead = 6;

} // namespace

VideoPipeline::VideoPipeline(std::shared_ptr<const Composition> composition, VideoComposition videoComposition,
                             Size outputSize, PresentationClock& clock, Events events)
    : composition_(std::move(composition)), videoComposition_(std::move(videoComposition)),
      end_(composition_->duration()), clock_(clock), events_(std::move(events)), queue_(renderedAhead),
      outputSize_(evenSize(outputSize))
{
}

VideoPipeline::~VideoPipeline()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    queue_.close();
    if (renderThread_.joinable())
        renderThread_.join();
    if (presentThread_.joinable())
        presentThread_.join();
}

void VideoPipeline::start()
{
    // Whatever stops a stage ends the item as failed, never the process.
    const auto guarded = [this](void (VideoPipeline::*stage)()) {
        return [this, stage] {
            try {
                (this->*stage)();
            } catch (...) {
                events_.failed(currentFailureText("The preview failed"));
            }
        };
    };
    renderThread_ = startNamedThread("player-render", guarded(&VideoPipeline::render));
    presentThread_ = startNamedThread("player-present", guarded(&VideoPipeline::present));
}

void VideoPipeline::seek(int serial, const MediaTime& target)
{
    {
        std::lock_guard lock(mutex_);
        serial_ = serial;
        target_ = target;
    }
    queue_.flush(serial);
    changed_.notify_all();
}

void VideoPipeline::setOutputSize(Size size)
{
    {
        std::lock_guard lock(mutex_);
        outputSize_ = evenSize(size);
    }
    changed_.notify_all();
}

PlaybackStatistics VideoPipeline::statistics() const
{
    std::lock_guard lock(mutex_);
    PlaybackStatistics result = statistics_;
    result.displayLatency = displayLatency_.load();
    return result;
}

// Render thread: owns the renderer.
void VideoPipeline::render()
{
    const bool hasVideo = !composition_->tracks(MediaType::Video).empty();
    const MediaTime frameDuration = videoComposition_.frameDuration;
    std::unique_ptr<VideoRenderer> renderer;
    SinkFrameConverter converter;
    Size size;
    try {
        if (hasVideo) {
            std::unique_lock lock(mutex_);
            size = outputSize_;
            lock.unlock();
            renderer = std::make_unique<VideoRenderer>(composition_, videoComposition_, size);
        }
    } catch (const Error& error) {
        events_.failed(error.description());
        return;
    }
    events_.opened();

    int serial = -1;
    MediaTime anchor;
    int64_t index = 0;
    bool ended = false;
    // Once a pass is all rendered, the first frames of where it started are rendered too: a
    // seek back there (the preview's loop) shows them at once instead of waiting for the
    // decoders to find the place again, and the decoders go on from after them.
    std::vector<Rendered> prepared;
    MediaTime preparedAt = MediaTime::invalid();
    Size preparedSize;
    const auto preparing = [&] {
        return ended && hasVideo && anchor < end_ && prepared.size() < renderedAhead &&
               anchor + frameDuration.multipliedByRatio(int64_t(prepared.size()), 1) < end_;
    };
    while (true) {
        Size wanted;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || serial_ != serial || !ended || preparing(); });
            if (stopping_)
                return;
            if (serial_ != serial) {
                serial = serial_;
                const bool again = target_ == preparedAt && outputSize_ == preparedSize;
                anchor = target_;
                index = 0;
                ended = false;
                if (!again)
                    prepared.clear();
                preparedAt = anchor;
                preparedSize = outputSize_;
            }
            wanted = outputSize_;
        }
        if (!ended && size_t(index) < prepared.size()) {
            if (queue_.push(prepared[size_t(index)], serial))
                ++index;
            continue;
        }
        if (!ended)
            prepared.clear();
        const MediaTime time = ended ? anchor + frameDuration.multipliedByRatio(int64_t(prepared.size()), 1)
                                     : anchor + frameDuration.multipliedByRatio(index, 1);
        if (!ended && (!hasVideo || time >= end_)) {
            queue_.markEnd(serial);
            ended = true;
            continue;
        }
        try {
            // A new size keeps the sources open and positioned: the next frame is drawn at it.
            if (wanted != size) {
                renderer->setOutputSize(wanted);
                size = wanted;
                prepared.clear();
                preparedSize = wanted;
            }
            ff::Frame picture = renderer->render(time);
            QVideoFrame frame = converter.convert(*picture, time, frameDuration);
            if (ended)
                prepared.push_back({time, std::move(frame)});
            else if (queue_.push({time, std::move(frame)}, serial))
                ++index;
        } catch (const Error& error) {
            events_.failed(error.description());
            return;
        }
    }
}

// Presenting thread: decides which frame is on screen.
void VideoPipeline::present()
{
    using Clock = PresentationClock::Clock;
    const double halfFrame = videoComposition_.frameDuration.seconds() / 2;
    const double end = end_.seconds();
    int shownSerial = -1;   // the serial whose first frame is on screen
    int primedSerial = -1;  // the serial reported full
    int endEpoch = -1;      // the clock epoch whose end was reported
    while (!queue_.isClosed()) {
        auto deadline = Clock::now() + std::chrono::milliseconds(20);
        const BoundedQueue<Rendered>::View queue = queue_.view();
        const auto& front = queue.front;
        if (queue.serial != shownSerial) {
            // A seek shows its first frame at once, whatever the clock says.
            if (front) {
                events_.show(front->frame, Clock::now());
                queue_.dropFront(queue.serial);
            }
            if (front || queue.atEnd) {
                shownSerial = queue.serial;
                events_.landed(queue.serial);
                continue;
            }
        } else if (const auto clock = clock_.read(); clock.running) {
            if (front) {
                // A frame handed over now reaches the screen when the clock shows `arrives`.
                const double lead = displayLatency_.load();
                const double arrives = clock.seconds + lead;
                const double time = front->time.seconds();
                if (queue.second && queue.second->time.seconds() <= arrives) {
                    queue_.dropFront(queue.serial);
                    std::lock_guard lock(mutex_);
                    ++statistics_.dropped;
                    continue;
                }
                if (time <= arrives) {
                    events_.show(front->frame, Clock::now());
                    queue_.dropFront(queue.serial);
                    const double offset = arrives - time;
                    std::lock_guard lock(mutex_);
                    ++statistics_.presented;
                    if (offset > halfFrame)
                        ++statistics_.late;
                    statistics_.maxOffset = std::max(statistics_.maxOffset, offset);
                    continue;
                }
                deadline = std::min(deadline, clock_.due(time - lead));
            } else if (queue.atEnd) {
                if (clock.seconds >= end) {
                    if (endEpoch != clock.epoch) {
                        endEpoch = clock.epoch;
                        events_.reachedEnd(clock.epoch);
                    }
                } else {
                    deadline = std::min(deadline, clock_.due(end));
                }
            }
        }
        if (queue.serial == shownSerial && primedSerial != queue.serial && queue.primed) {
            primedSerial = queue.serial;
            events_.primed(queue.serial);
        }
        queue_.waitUntil(queue, deadline);
    }
}

} // namespace korvani
