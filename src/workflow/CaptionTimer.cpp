/*
 * Polls the preview player on a QTimer and writes the matching caption into the shared state.
 * start() needs both a player and a bundle and copies the bundle's captions, so a later bundle is
 * picked up only by another start().
 */
#include "CaptionTimer.h"

#include <cmath>

namespace korvani {

CaptionTimer::CaptionTimer(EditorState& state) : state_(state)
{
    connect(&state_, &EditorState::previewPlayerChanged, this, &CaptionTimer::previewPlayerChanged);
}

void CaptionTimer::start()
{
    if (!state_.previewPlayer() || !state_.previewBundle())
        return;
    stop();
    player_ = state_.previewPlayer();
    entries_ = state_.previewBundle()->subtitleEntries;
    subtitleTimer_ = std::make_unique<QTimer>();
    subtitleTimer_->setInterval(50);
    connect(subtitleTimer_.get(), &QTimer::timeout, this, &CaptionTimer::tick);
    subtitleTimer_->start();
}

void CaptionTimer::stop()
{
    subtitleTimer_.reset();
    player_.clear();
    entries_.clear();
}

// The first caption covering the player's time, or none (also before the time is valid).
void CaptionTimer::tick()
{
    // NAN fails both comparisons below, so without a player no entry matches and the caption is
    // cleared.
    const double t = player_ ? player_->currentTime().seconds() : NAN;
    QString text;
    for (const SubtitleEntry& entry : entries_) {
        // The end is exclusive: with captions 0 to 2 and 2 to 4, a time of 2 shows the second.
        if (entry.start <= t && t < entry.end) {
            text = QString::fromStdString(entry.text);
            break;
        }
    }
    state_.setCurrentSubtitle(text);
}

void CaptionTimer::previewPlayerChanged()
{
    if (state_.previewPlayer())
        return;
    stop();
    state_.setCurrentSubtitle(QString());
}

} // namespace korvani
