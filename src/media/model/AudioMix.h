#pragma once

#include "media/model/MediaTime.h"

#include <vector>

namespace korvani {

// The volume runs linearly from startVolume to endVolume across timeRange.
struct VolumeRamp {
    float startVolume = 1;
    float endVolume = 1;
    TimeRange timeRange;
};

struct AudioMixInputParameters {
    int32_t trackID = 0;
    std::vector<VolumeRamp> ramps;

    void setVolumeRamp(float startVolume, float endVolume, const TimeRange& range)
    {
        ramps.push_back({startVolume, endVolume, range});
    }
    // Volume at `seconds` on the composition's timeline; full volume outside every ramp.
    float volumeAt(double seconds) const;
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    // The parameters of a track, or nullptr when the mix has none for it.
    const AudioMixInputParameters* parametersFor(int32_t trackID) const;
};

} // namespace korvani
