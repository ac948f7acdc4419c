/*
 * Builds each track as a sorted list of segments that covers the timeline from 0 without holes. An
 * insertion is checked first, then either appended, with any gap before it filled by a segment
 * that has no source, or put at a boundary made by splitting the segment in its way. Because the
 * list stays contiguous, the end of its last segment is the track's length, and the longest track
 * gives the composition's.
 */
#include "Composition.h"

#include <algorithm>

namespace korvani {

TimeRange CompositionTrack::timeRange() const
{
    if (segments_.empty())
        return {MediaTime::zero(), MediaTime::zero()};
    return {MediaTime::zero(), segments_.back().target.end()};
}

void CompositionTrack::insertTimeRange(const TimeRange& range, const AssetTrack& track, const MediaTime& at)
{
    // Validity is tested first because an invalid time sorts before every valid one: an invalid
    // duration would otherwise be reported as an empty range.
    if (!range.start.isValid() || !range.duration.isValid() || !at.isValid())
        throw MediaError("Cannot insert an invalid time range.");
    if (range.duration <= MediaTime::zero())
        throw MediaError("Cannot insert an empty time range.");
    if (at < MediaTime::zero())
        throw MediaError("Cannot insert before the start of the track.");
    if (track.mediaType() != mediaType_)
        throw MediaError("The source track's media type does not match the composition track.");
    if (range.start < MediaTime::zero() || range.start >= track.timeRange().end())
        throw MediaError("The time range lies outside the source track.");

    // Taken before the gap is filled, so the append test below still holds afterwards: on a track
    // ending at 4 s, inserting at 6 s adds 2 s of emptiness at 4 s, then the range at 6 s.
    const MediaTime end = timeRange().end();
    if (at > end)
        segments_.push_back({std::nullopt, {MediaTime::zero(), at - end}, {end, at - end}});
    // Appending, the common case of a cut built piece by piece, touches nothing before it.
    if (at >= end) {
        segments_.push_back({track, range, {at, range.duration}});
        return;
    }

    // Split the segment that `at` falls inside, so that insertion happens at a boundary.
    for (size_t i = 0; i < segments_.size(); ++i) {
        CompositionTrackSegment& s = segments_[i];
        if (s.target.start < at && at < s.target.end()) {
            const MediaTime head = at - s.target.start;
            // Copied before `s` is shortened. A segment at 0–10 s playing source 5–15 s, split at
            // 4 s, leaves a head playing 5–9 s and a tail at 4–10 s playing 9–15 s. The insertion
            // may move the vector's storage, so `s` is not used after it.
            CompositionTrackSegment tail = s;
            tail.target = {at, s.target.duration - head};
            tail.sourceRange = {s.sourceRange.start + head, s.sourceRange.duration - head};
            s.target.duration = head;
            s.sourceRange.duration = head;
            segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            break;
        }
    }
    // Searched only after the split, which invalidates iterators. Later segments move in place,
    // keeping `position` usable for the insertion.
    auto position = std::find_if(segments_.begin(), segments_.end(),
                                 [&](const CompositionTrackSegment& s) { return s.target.start >= at; });
    for (auto it = position; it != segments_.end(); ++it)
        it->target.start = it->target.start + range.duration;
    segments_.insert(position, {track, range, {at, range.duration}});
}

CompositionTrack* Composition::addMutableTrack(MediaType type, int32_t preferredTrackID)
{
    const auto taken = [&](int32_t id) {
        return std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t->trackID() == id; });
    };
    int32_t id = preferredTrackID;
    if (id <= 0 || taken(id)) {
        // Falls back to the lowest free ID from 1 up: with 1 and 3 taken, 2.
        id = 1;
        while (taken(id))
            ++id;
    }
    // Held by pointer, so the returned track stays where it is when the vector grows.
    tracks_.push_back(std::make_shared<CompositionTrack>(id, type));
    return tracks_.back().get();
}

std::vector<const CompositionTrack*> Composition::tracks(MediaType type) const
{
    std::vector<const CompositionTrack*> result;
    for (const auto& t : tracks_)
        if (t->mediaType() == type)
            result.push_back(t.get());
    return result;
}

MediaTime Composition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (const auto& t : tracks_)
        longest = maximum(longest, t->timeRange().end());
    return longest;
}

} // namespace korvani
