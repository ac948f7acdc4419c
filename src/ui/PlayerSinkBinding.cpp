#include "PlayerSinkBinding.h"

#include "media/playback/Player.h"

#include <QVideoFrame>

namespace korvani {

PlayerSinkBinding::PlayerSinkBinding(QObject* parent)
    : QObject(parent)
{
}

PlayerSinkBinding::~PlayerSinkBinding()
{
    detach();
}

QObject* PlayerSinkBinding::player() const
{
    return player_.data();
}

void PlayerSinkBinding::setPlayer(QObject* player)
{
    auto* next = qobject_cast<Player*>(player);
    if (next == player_.data())
        return;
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
            if (player_ && frame.isValid())
                setHasPicture(true);
        });
    }
    attach();
    emit videoSinkChanged();
}

void PlayerSinkBinding::attach()
{
    if (player_ && sink_) {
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
