/*
 * Evaluates a track's volume at one moment from its list of ramps, and looks up a track's
 * parameters by ID.
 */
#include "AudioMix.h"

namespace korvani {

float AudioMixInputParameters::volumeAt(double seconds) const
{
    for (const VolumeRamp& ramp : ramps) {
        const double start = ramp.timeRange.start.seconds();
        const double length = ramp.timeRange.duration.seconds();
        // Each ramp excludes its end, and the first match wins: 0 to 1 over 2–4 s gives 0.5 at 3
        // s.
        if (seconds >= start && seconds < start + length && length > 0) {
            const double f = (seconds - start) / length;
            return static_cast<float>(ramp.startVolume + (ramp.endVolume - ramp.startVolume) * f);
        }
    }
    return 1.0f;
}

const AudioMixInputParameters* AudioMix::parametersFor(int32_t trackID) const
{
    for (const auto& p : inputParameters)
        if (p.trackID == trackID)
            return &p;
    return nullptr;
}

} // namespace korvani
