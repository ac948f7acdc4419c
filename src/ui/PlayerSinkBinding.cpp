#include "PlayerSinkBinding.h"

#include "media/Player.h"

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
    player_ = next;
    attach();
    emit playerChanged();
}

void PlayerSinkBinding::setVideoSink(QVideoSink* sink)
{
    if (sink == sink_.data())
        return;
    detach();
    sink_ = sink;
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
    if (player_ && sink_)
        player_->setVideoSink(nullptr);
}

} // namespace korvani
