/*
 * Keeps the playback status of a composition and calls those registered for status changes or for
 * the end of play. Both kinds of registration sit in one shared table and take their ids from one
 * counter. A status change is stored first and then passed to the handlers in order of
 * registration. An observation holds the table only weakly, so it may outlive the item.
 */
#include "PlayerItem.h"

#include <map>

namespace korvani {

// Main thread only. Handlers are copied before they are called, so a handler may add or
// remove registrations (its own included) while it runs.
struct PlayerItem::Handlers {
    int nextID = 1;
    std::map<int, std::shared_ptr<std::function<void(Status)>>> status;
    std::map<int, std::shared_ptr<std::function<void()>>> didPlayToEnd;
};

namespace {

template <typename Map, typename... Args>
void callEach(Map& registrations, Args... args)
{
    // The copy shares ownership of the handlers, so one that removes itself stays alive until its
    // call returns. One added during the round is not in the copy and waits for the next.
    std::vector<std::pair<int, typename Map::mapped_type>> snapshot(registrations.begin(), registrations.end());
    for (const auto& [id, handler] : snapshot)
        if (registrations.count(id))  // removed by an earlier handler of this round
            (*handler)(args...);
}

} // namespace

PlayerItem::PlayerItem(std::shared_ptr<const Composition> composition)
    : composition_(std::move(composition)), handlers_(std::make_shared<Handlers>())
{
}

std::shared_ptr<PlayerItem> PlayerItem::make(std::shared_ptr<const Composition> composition)
{
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(composition)));
}

std::unique_ptr<PlayerItem::Observation> PlayerItem::observeStatus(std::function<void(Status)> handler)
{
    const int id = handlers_->nextID++;
    auto shared = std::make_shared<std::function<void(Status)>>(std::move(handler));
    handlers_->status.emplace(id, shared);
    // Made before the first call: if the handler throws there, unwinding destroys the observation
    // and so removes the registration.
    std::unique_ptr<Observation> observation(new Observation(handlers_, id));
    (*shared)(status_);
    return observation;
}

void PlayerItem::Observation::invalidate()
{
    if (auto handlers = handlers_.lock())
        handlers->status.erase(id_);
    handlers_.reset();
}

int PlayerItem::addDidPlayToEndHandler(std::function<void()> handler)
{
    const int id = handlers_->nextID++;
    handlers_->didPlayToEnd.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return id;
}

void PlayerItem::removeDidPlayToEndHandler(int id)
{
    handlers_->didPlayToEnd.erase(id);
}

void PlayerItem::setStatus(Status status, std::optional<Error> error)
{
    if (status == status_)
        return;
    status_ = status;
    if (error)
        error_ = std::move(error);
    // Keeps the table alive through the round even if a handler drops the last reference to the
    // item.
    const auto keep = handlers_;
    callEach(keep->status, status);
}

void PlayerItem::notifyDidPlayToEnd()
{
    const auto keep = handlers_;
    callEach(keep->didPlayToEnd);
}

} // namespace korvani
