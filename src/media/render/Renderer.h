#pragma once

// The one renderer behind the export and the player, so the preview shows what the export writes.

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/FFmpeg.h"
#include "media/model/VideoComposition.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvani {

// Makes the output pictures of a composition: for time t, the source frame that covers the
// mapped source time (pts ≤ s < next pts), drawn through the layer instruction's transform
// into a black frame of the render size (scaled to `outputSize`), then the animation tool's
// layer tree at t. An empty stretch, or a time no instruction covers, is black; a source time
// past the source's last frame shows that last frame. Decodes each source forward, one decoder
// per source track, and seeks only when the next piece lies behind or over 2 s ahead.
// render() is decode() then draw(); the two halves may run on two threads at once (a pipeline),
// each half on one thread at a time.
class VideoRenderer {
public:
    // Opens every source; throws MediaError when one cannot be opened or decoded.
    VideoRenderer(std::shared_ptr<const Composition> composition, VideoComposition videoComposition,
                  Size outputSize);
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // What one output time shows, decoded: the source pictures, bottom first, each with the
    // transform from its pixels to the output's.
    struct Pictures {
        struct Placed {
            ff::Frame picture;
            AffineTransform transform;
        };
        MediaTime time;
        std::vector<Placed> layers;
    };

    // A yuv420p frame of the output size showing composition time `t`; throws MediaError
    // when a source fails while decoding or ends before its stated length.
    ff::Frame render(const MediaTime& t) { return draw(decode(t)); }
    // The decoding half of render(); throws as render() does.
    Pictures decode(const MediaTime& t);
    // The drawing half: the pictures reframed into a black frame, then the layer tree.
    ff::Frame draw(const Pictures& pictures);

    Size outputSize() const;
    // Frames from the next render on have this size; the sources stay open where they are.
    void setOutputSize(Size outputSize);
    // The colour matrix the frames are in and tagged with: the first source's; for an untagged
    // source the one players assume for its size, so the output names what the source meant.
    AVColorSpace colorspace() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes the output sound of a composition: every audio track mixed, each segment placed
// sample-exactly (sample k of the timeline is at k / sampleRate), resampled to the output rate
// and channels, the audio mix's volume ramps applied linearly per sample; silence where no
// track plays. One instance is used by one thread at a time.
class AudioRenderer {
public:
    // Opens every source; throws MediaError when one cannot be opened or decoded.
    AudioRenderer(std::shared_ptr<const Composition> composition, std::optional<AudioMix> audioMix,
                  int sampleRate, int channels);
    ~AudioRenderer();
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    // The next reads start at composition time `t`.
    void seek(const MediaTime& t);
    // Writes up to `frames` interleaved float frames; returns how many, fewer only at the
    // composition's end (`end` limits it earlier when valid).
    int read(float* interleaved, int frames, const MediaTime& end = MediaTime::invalid());

    // Whether the composition has any audio track.
    bool hasAudio() const;
    int sampleRate() const;
    int channels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvani
