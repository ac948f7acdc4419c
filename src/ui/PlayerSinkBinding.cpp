/*
 * Joins a player to a video sink and measures how long its pictures take to reach the screen.
 * Changing either side detaches the old pair first and attaches the new one when both are present.
 * The sink's frame signal stamps handedAt, the window's handlers move the stamp to drawingSince
 * and take it out at the swap, and the elapsed time is queued to the main thread, where drawn()
 * smooths it for the player.
 */
#include "PlayerSinkBinding.h"

#include "media/playback/Player.h"

#include <QCoreApplication>
#include <QVideoFrame>

#include <algorithm>
#include <chrono>

namespace korvani {

namespace {

long long steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PlayerSinkBinding::PlayerSinkBinding(QObject* parent)
    : QObject(parent)
{
}

PlayerSinkBinding::~PlayerSinkBinding()
{
    disconnect(synced_);
    disconnect(swapped_);
    detach();
}

QObject* PlayerSinkBinding::player() const
{
    return player_.data();
}

void PlayerSinkBinding::setPlayer(QObject* player)
{
    // An object that is not a Player becomes null here and counts as no player.
    auto* next = qobject_cast<Player*>(player);
    if (next == player_.data())
        return;
    // Has to run while player_ still names the old player, which is the one that must let go of
    // the sink.
    detach();
    setHasPicture(false);
    player_ = next;
    attach();
    emit playerChanged();
}

void PlayerSinkBinding::setVideoSink(QVideoSink* sink)
{
    if (sink == sink_.data())
        return;
    detach();
    setHasPicture(false);
    disconnect(frames_);
    sink_ = sink;
    if (sink_) {
        frames_ = connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // The empty frame that detach() puts into the sink arrives here too and must not count
            // as a picture.
            if (player_ && frame.isValid()) {
                setHasPicture(true);
                // The stamp is set only while handedAt is 0, so of several pictures handed over
                // before it is taken, the first one counts.
                long long none = 0;
                handover_->handedAt.compare_exchange_strong(none, steadyNanoseconds());
            }
        });
    }
    attach();
    emit videoSinkChanged();
}

void PlayerSinkBinding::setWindow(QQuickWindow* window)
{
    if (window == window_.data())
        return;
    disconnect(synced_);
    disconnect(swapped_);
    window_ = window;
    if (window_) {
        // Both on the render thread: the picture handed over before a frame's synchronisation
        // is on the screen at that frame's swap.
        synced_ = connect(window_, &QQuickWindow::afterSynchronizing, this, [handover = handover_] {
            // A stamp still waiting for its swap is not overwritten by a later synchronisation.
            if (handover->drawingSince.load() == 0)
                handover->drawingSince.store(handover->handedAt.exchange(0));
        }, Qt::DirectConnection);
        swapped_ = connect(window_, &QQuickWindow::frameSwapped, this,
                           [handover = handover_, self = QPointer<PlayerSinkBinding>(this)] {
            const long long since = handover->drawingSince.exchange(0);
            // Swaps of frames that took in no new picture find 0 and measure nothing.
            if (since == 0)
                return;
            const double seconds = double(steadyNanoseconds() - since) / 1e9;
            // Queued to the application object's thread, so `self` is tested and used there and
            // not on the render thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, seconds] {
                if (self)
                    self->drawn(seconds);
            }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }
    emit windowChanged();
}

void PlayerSinkBinding::setOutputSize(QSize pixels)
{
    if (pixels == outputSize_)
        return;
    outputSize_ = pixels;
    if (player_)
        player_->setOutputSize(pixels);
    emit outputSizeChanged();
}

// A window held up once (a resize, a busy moment) is no measure of the next picture.
void PlayerSinkBinding::drawn(double seconds)
{
    seconds = std::min(seconds, 0.1);
    // The negative start value makes the first sample the average; later ones move it by a tenth
    // of the difference. From 0.020, a sample of 0.5 is capped to 0.1 and gives 0.028.
    drawTime_ = drawTime_ < 0 ? seconds : drawTime_ + 0.1 * (seconds - drawTime_);
    if (player_)
        player_->setDrawTime(drawTime_);
}

void PlayerSinkBinding::attach()
{
    if (player_ && sink_) {
        // setOutputSize() reaches only the player set at that moment, so one attached later is
        // given the stored size here.
        player_->setOutputSize(outputSize_);
        player_->setVideoSink(sink_);
        ++attachCount_;
    }
}

void PlayerSinkBinding::detach()
{
    if (player_ && sink_) {
        player_->setVideoSink(nullptr);
        // The view shows its own player's pictures, not the last one of the player before.
        sink_->setVideoFrame(QVideoFrame());
    }
}

void PlayerSinkBinding::setHasPicture(bool value)
{
    if (value == hasPicture_)
        return;
    hasPicture_ = value;
    emit hasPictureChanged();
}

} // namespace korvani
