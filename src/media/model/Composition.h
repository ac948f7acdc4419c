#pragma once

#include "media/model/Asset.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvani {

// One piece of a composition track: a range of a source track placed on the timeline.
// A segment without a source is an empty stretch (black picture, silence).
struct CompositionTrackSegment {
    std::optional<AssetTrack> source;
    TimeRange sourceRange;
    TimeRange target;
};

class CompositionTrack {
public:
    CompositionTrack(int32_t trackID, MediaType type) : trackID_(trackID), mediaType_(type) {}

    int32_t trackID() const { return trackID_; }
    MediaType mediaType() const { return mediaType_; }
    // In timeline order, without overlaps.
    const std::vector<CompositionTrackSegment>& segments() const { return segments_; }
    // From 0 to the end of the last segment.
    TimeRange timeRange() const;

    // Inserts `range` of `track` at `at`; content from `at` on moves later by the range's length.
    // A gap before `at` becomes an empty segment. Throws MediaError when the range cannot be inserted.
    void insertTimeRange(const TimeRange& range, const AssetTrack& track, const MediaTime& at);

private:
    int32_t trackID_;
    MediaType mediaType_;
    std::vector<CompositionTrackSegment> segments_;
};

// An edit of source tracks on one timeline starting at 0.
class Composition {
public:
    // Returns the new empty track, or nullptr when none can be added. A preferred ID of 0,
    // or one already taken, lets the composition pick one.
    CompositionTrack* addMutableTrack(MediaType type, int32_t preferredTrackID = 0);

    const std::vector<std::shared_ptr<CompositionTrack>>& tracks() const { return tracks_; }
    std::vector<const CompositionTrack*> tracks(MediaType type) const;
    // End of the longest track.
    MediaTime duration() const;

private:
    std::vector<std::shared_ptr<CompositionTrack>> tracks_;
};

} // namespace korvani
