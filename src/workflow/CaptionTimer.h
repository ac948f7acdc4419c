#pragma once

#include "EditorState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace korvani {

// The preview card's caption: while the player is on screen, every 0.05 s the first caption
// covering the player's time goes into the state's current subtitle. Stops when the player
// goes. Main thread only.
class CaptionTimer : public QObject {
    Q_OBJECT

public:
    explicit CaptionTimer(EditorState& state);

    QTimer* subtitleTimer() const { return subtitleTimer_.get(); }
    void start();
    void stop();

private:
    void tick();
    // The preview teardown handler: the caption goes with the player.
    void previewPlayerChanged();

    EditorState& state_;
    std::unique_ptr<QTimer> subtitleTimer_;
    // What the running timer was started with.
    QPointer<Player> player_;
    std::vector<SubtitleEntry> entries_;
};

} // namespace korvani
