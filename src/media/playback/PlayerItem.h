#pragma once

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/model/VideoComposition.h"
#include "base/Error.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvani {

// A composition prepared for playing. Its status leaves unknown once the player that plays
// it has opened every source. Status and end-of-play handlers run on the main thread.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { unknown, readyToPlay, failed };

    static std::shared_ptr<PlayerItem> make(std::shared_ptr<const Composition> composition);

    std::shared_ptr<const Composition> composition() const { return composition_; }
    std::optional<VideoComposition> videoComposition;
    std::optional<AudioMix> audioMix;

    Status status() const { return status_; }
    // Why the item failed, once it has.
    const std::optional<Error>& error() const { return error_; }
    MediaTime duration() const { return composition_->duration(); }

    class Observation;
    // Calls `handler` at once with the current status, then on every change, until the
    // returned observation is dropped or invalidated.
    [[nodiscard]] std::unique_ptr<Observation> observeStatus(std::function<void(Status)> handler);
    // Called each time playback reaches the end; returns a registration id.
    int addDidPlayToEndHandler(std::function<void()> handler);
    void removeDidPlayToEndHandler(int id);

    // Used by the player (main thread).
    void setStatus(Status status, std::optional<Error> error = std::nullopt);
    void notifyDidPlayToEnd();

private:
    explicit PlayerItem(std::shared_ptr<const Composition> composition);
    std::shared_ptr<const Composition> composition_;
    Status status_ = Status::unknown;
    std::optional<Error> error_;
    struct Handlers;
    std::shared_ptr<Handlers> handlers_;
};

// Ends its status observation when invalidated or dropped.
class PlayerItem::Observation {
public:
    ~Observation() { invalidate(); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void invalidate();

private:
    friend class PlayerItem;
    Observation(std::weak_ptr<Handlers> handlers, int id) : handlers_(std::move(handlers)), id_(id) {}
    std::weak_ptr<Handlers> handlers_;
    int id_;
};

} // namespace korvani
