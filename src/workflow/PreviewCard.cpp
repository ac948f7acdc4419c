/*
 * Polls the preview player's time and publishes the caption text that covers it. Starting needs
 * both a player and a bundle; stopping clears what starting took from them.
 */
#include "ContentView.h"

#include <cmath>

namespace korvani {

void ContentView::closePreview()
{
    dropPreview();
}

void ContentView::startCaptionTimer()
{
    if (!previewPlayer_ || !previewBundle_)
        return;
    stopCaptionTimer();
    captionPlayer_ = previewPlayer_.get();
    captionEntries_ = previewBundle_->subtitleEntries;
    subtitleTimer_ = std::make_unique<QTimer>();
    // With a tick every 50 ms, a caption can appear or vanish about that much late.
    subtitleTimer_->setInterval(50);
    connect(subtitleTimer_.get(), &QTimer::timeout, this, &ContentView::captionTick);
    subtitleTimer_->start();
}

void ContentView::stopCaptionTimer()
{
    subtitleTimer_.reset();
    captionPlayer_.clear();
    captionEntries_.clear();
}

// The first caption covering the player's time, or none (also before the time is valid).
void ContentView::captionTick()
{
    // Without a player the time is NAN, which fails both comparisons, so the subtitle becomes
    // empty.
    const double t = captionPlayer_ ? captionPlayer_->currentTime().seconds() : NAN;
    QString text;
    for (const SubtitleEntry& entry : captionEntries_) {
        if (entry.start <= t && t < entry.end) {
            text = QString::fromStdString(entry.text);
            break;
        }
    }
    setCurrentSubtitle(text);
}

} // namespace korvani
