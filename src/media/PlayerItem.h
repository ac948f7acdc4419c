#pragma once

#include "AudioMix.h"
#include "Composition.h"
#include "VideoComposition.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvani {

// A composition prepared for playing. Status and end-of-play callbacks run on the main thread.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { unknown, readyToPlay, failed };

    static std::shared_ptr<PlayerItem> make(std::shared_ptr<const Composition> composition);

    std::shared_ptr<const Composition> composition() const { return composition_; }
    std::optional<VideoComposition> videoComposition;
    std::optional<AudioMix> audioMix;

    Status status() const { return status_; }
    MediaTime duration() const { return composition_->duration(); }

    class Observation;
    // Calls `handler` at once with the current status, then on every change, until the
    // returned observation is dropped or invalidated.
    [[nodiscard]] std::unique_ptr<Observation> observeStatus(std::function<void(Status)> handler);
    // Called each time playback reaches the end; returns a registration id.
    int addDidPlayToEndHandler(std::function<void()> handler);
    void removeDidPlayToEndHandler(int id);

    // Used by the player (main thread).
    void setStatus(Status status);
    void notifyDidPlayToEnd();

private:
    explicit PlayerItem(std::shared_ptr<const Composition> composition) : composition_(std::move(composition)) {}
    std::shared_ptr<const Composition> composition_;
    Status status_ = Status::unknown;
    struct Handlers;
    std::shared_ptr<Handlers> handlers_;
};

} // namespace korvani
