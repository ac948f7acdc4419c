/*
 * Turns a composition into output pictures and output sound, one requested time or block at a
 * time. For video, decode() finds the instruction covering the time, maps that time into each
 * track's source and pairs the decoded frame with a transform to output pixels; draw() puts those
 * pairs into a pooled frame, blackens what the bottom one left bare and blends the layer tree on
 * top. For audio, seek() sets a sample position, and each read() mixes the tracks from there and
 * moves it on. Both constructors open one decoder per distinct file and stream, so later lookups
 * by that key find one.
 */
#include "Renderer.h"

#include "media/render/OverlayBlender.h"
#include "media/render/PictureDrawer.h"
#include "media/decode/SourceDecoder.h"

#include "media/render/LayerRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvani {

namespace {

using SourceKey = std::pair<std::filesystem::path, int>;

// Path and stream index together pick the decoder: segments cut from one stream share it, while
// two streams of one file get one each.
SourceKey keyOf(const AssetTrack& track) { return {track.path(), track.streamIndex()}; }

// Null means that no segment covers `t`, which decodeTrack() treats like a segment without a
// source.
const CompositionTrackSegment* segmentAt(const CompositionTrack& track, const MediaTime& t)
{
    for (const auto& segment : track.segments())
        if (segment.target.containsTime(t))
            return &segment;
    return nullptr;
}

// The first sample index at or after `t` at `rate` samples per second.
int64_t sampleAtOrAfter(const MediaTime& t, int rate)
{
    // Rounds up: 1001/30000 s at 48000 Hz is 1601.6, so the result is 1602. Segment and ramp ends
    // go through the same rounding as starts, so two pieces that meet at one time share a boundary
    // sample index, with no gap or overlap. PASS_MINMAX hands INT64_MIN and INT64_MAX through
    // unscaled.
    return av_rescale_rnd(t.value(), rate, t.timescale(), static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
}

// The matrix a source's pixels are in: the one it names, or for an untagged one the one
// players assume for its size (BT.601 below HD, BT.709 from it on).
AVColorSpace colourMatrixOf(AVColorSpace tagged, Size size)
{
    if (tagged != AVCOL_SPC_UNSPECIFIED && tagged != AVCOL_SPC_RESERVED)
        return tagged;
    // The shorter side decides, so portrait video is judged like landscape: 1280 × 720 and 720 ×
    // 1280 both give BT.709, 854 × 480 gives BT.601.
    return std::min(size.width, size.height) < 720 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
}

} // namespace

// MARK: video

struct VideoRenderer::Impl {
    std::shared_ptr<const Composition> composition;
    VideoComposition videoComposition;
    int width = 0;
    int height = 0;
    AVColorSpace colorspace = AVCOL_SPC_BT709;
    // The decoding half's.
    std::map<SourceKey, std::unique_ptr<VideoSourceDecoder>> decoders;
    // The drawing half's.
    PictureDrawer drawer;
    // draw() takes each output frame from here, so its old pixels must be fully overwritten by
    // pictures or black.
    VideoFramePool frames;
    // Null without an animation tool; draw() then skips the overlay.
    std::unique_ptr<LayerRenderer> layers;
    QImage overlay;

    std::optional<Pictures::Placed> decodeTrack(const VideoCompositionLayerInstruction& instruction,
                                                const MediaTime& t);
    // Sets the output size and rebuilds what depends on it. Needs videoComposition to be in place
    // already.
    void resize(Size outputSize);
};

void VideoRenderer::Impl::resize(Size outputSize)
{
    const Size even = evenSize(outputSize);
    width = static_cast<int>(even.width);
    height = static_cast<int>(even.height);
    if (const auto& tool = videoComposition.animationTool) {
        // The layer renderer is built for one output size, so each resize replaces it together
        // with the overlay. The overlay takes the same width and height as the frames, which
        // blendOverlay() requires.
        layers = std::make_unique<LayerRenderer>(tool, videoComposition.renderSize, Size{double(width), double(height)});
        overlay = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it must be cleared before the first blend.
        overlay.fill(Qt::transparent);
    }
}

VideoRenderer::VideoRenderer(std::shared_ptr<const Composition> composition, VideoComposition videoComposition,
                             Size outputSize)
    : impl_(std::make_unique<Impl>())
{
    impl_->composition = std::move(composition);
    impl_->videoComposition = std::move(videoComposition);
    for (const CompositionTrack* track : impl_->composition->tracks(MediaType::Video)) {
        for (const auto& segment : track->segments()) {
            // Empty stretches have no source to open, and a stream that an earlier segment or
            // track uses is already open.
            if (!segment.source || impl_->decoders.count(keyOf(*segment.source)))
                continue;
            auto decoder = std::make_unique<VideoSourceDecoder>(segment.source->path(), segment.source->streamIndex());
            // Checked before the emplace below, while the map is still empty, so only the first
            // source opened sets the output matrix.
            if (impl_->decoders.empty())
                impl_->colorspace = colourMatrixOf(decoder->colorspace(), segment.source->info().pixelSize);
            impl_->decoders.emplace(keyOf(*segment.source), std::move(decoder));
        }
    }
    impl_->resize(outputSize);
}

VideoRenderer::~VideoRenderer() = default;

Size VideoRenderer::outputSize() const { return {double(impl_->width), double(impl_->height)}; }

// Both halves read the width and height, so call this while neither is running. Pictures decoded
// earlier still carry transforms for the old size.
void VideoRenderer::setOutputSize(Size outputSize) { impl_->resize(outputSize); }

AVColorSpace VideoRenderer::colorspace() const { return impl_->colorspace; }

std::optional<VideoRenderer::Pictures::Placed>
VideoRenderer::Impl::decodeTrack(const VideoCompositionLayerInstruction& instruction, const MediaTime& t)
{
    const CompositionTrack* track = nullptr;
    for (const CompositionTrack* candidate : composition->tracks(MediaType::Video))
        if (candidate->trackID() == instruction.trackID)
            track = candidate;
    const CompositionTrackSegment* segment = track ? segmentAt(*track, t) : nullptr;
    // An empty stretch shows black.
    if (!segment || !segment->source)
        return std::nullopt;
    // Segments play at source speed, so the distance into the target is the distance into the
    // source: with a target start of 10 s and a source start of 3 s, t = 12 s reads the source at
    // 5 s.
    const MediaTime sourceTime = segment->sourceRange.start + (t - segment->target.start);
    const AVFrame* picture = decoders.at(keyOf(*segment->source))->frameAt(sourceTime);

    // Decoded pixels → natural size → render size (the layer transform) → output size.
    const Size natural = segment->source->info().naturalSize;
    const Size render = videoComposition.renderSize;
    AffineTransform m = AffineTransform::identity();
    // Brings decoded pixels to display shape: a 1440 × 1080 picture with a natural size of 1920 ×
    // 1080 is widened by 4/3. The order of these steps matters, since the instruction's transform
    // works in natural and render units, not in decoded or output pixels.
    if (natural.width > 0 && natural.height > 0)
        m = AffineTransform::scale(natural.width / picture->width, natural.height / picture->height);
    m = m.concatenating(instruction.transform);
    if (render.width > 0 && render.height > 0)
        m = m.concatenating(AffineTransform::scale(width / render.width, height / render.height));
    // A new reference to the decoder's picture, not a copy, so the decoder can move on.
    ff::Frame shared(av_frame_clone(picture));
    if (!shared)
        throw MediaError("Not enough memory for a video frame.");
    return Pictures::Placed{std::move(shared), m};
}

VideoRenderer::Pictures VideoRenderer::decode(const MediaTime& t)
{
    Pictures pictures;
    pictures.time = t;
    for (const auto& instruction : impl_->videoComposition.instructions) {
        if (!instruction.timeRange.containsTime(t))
            continue;
        // The first layer instruction is the top one.
        const auto& layers = instruction.layerInstructions;
        // Walks from the last layer to the first so that the result is bottom first, the order in
        // which draw() paints. A layer whose `at` is still ahead, or whose track is empty at `t`,
        // adds nothing.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if (t >= it->at)
                if (auto placed = impl_->decodeTrack(*it, t))
                    pictures.layers.push_back(std::move(*placed));
        // Only the first instruction containing `t` counts, even if later ones overlap it. When
        // none does, the layers stay empty and draw() makes a black frame.
        break;
    }
    return pictures;
}

ff::Frame VideoRenderer::draw(const Pictures& pictures)
{
    ff::Frame frame = impl_->frames.make(impl_->width, impl_->height);
    frame->colorspace = impl_->colorspace;
    frame->color_range = AVCOL_RANGE_MPEG;
    // Black where the bottom picture leaves the frame uncovered (the pooled frame holds an
    // earlier picture), before anything is drawn over it.
    bool blackened = false;
    for (const auto& placed : pictures.layers) {
        const PixelRect drawn = impl_->drawer.draw(*placed.picture, placed.transform, *frame);
        // Blackens around the bottom picture only, after drawing it, so its pixels are not written
        // twice. It must happen before the second picture, which may reach outside `drawn`. If the
        // bottom picture missed the frame, `drawn` is empty and the whole frame turns black.
        if (!blackened)
            fillBlack(*frame, drawn);
        blackened = true;
    }
    if (!blackened)
        fillBlack(*frame);
    if (impl_->layers) {
        // Only the rectangle that render() returns is blended, not the whole overlay.
        const QRect drawn = impl_->layers->render(pictures.time.seconds(), impl_->overlay);
        blendOverlay(*frame, impl_->overlay, drawn);
    }
    return frame;
}

// MARK: audio

struct AudioRenderer::Impl {
    struct Track {
        const CompositionTrack* track;
        const AudioMixInputParameters* parameters;
    };

    std::shared_ptr<const Composition> composition;
    std::optional<AudioMix> audioMix;
    int sampleRate = 0;
    int channels = 0;
    std::vector<Track> tracks;
    std::map<SourceKey, std::unique_ptr<AudioSourceDecoder>> decoders;
    int64_t position = 0;  // next sample index on the composition's timeline
    int64_t endSample = 0;
    // Scratch buffers reused by each track and block; their contents do not outlast one mixTrack()
    // call.
    std::vector<float> piece;
    std::vector<float> gains;

    void fillGains(const AudioMixInputParameters* parameters, int64_t first, int count);
    void mixTrack(const Track& track, float* out, int count);
};

AudioRenderer::AudioRenderer(std::shared_ptr<const Composition> composition, std::optional<AudioMix> audioMix,
                             int sampleRate, int channels)
    : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    d.composition = std::move(composition);
    d.audioMix = std::move(audioMix);
    d.sampleRate = sampleRate;
    d.channels = channels;
    d.endSample = sampleAtOrAfter(d.composition->duration(), sampleRate);
    for (const CompositionTrack* track : d.composition->tracks(MediaType::Audio)) {
        // Looked up in the stored mix, as the argument has been moved from. Null parameters mean
        // full volume.
        d.tracks.push_back({track, d.audioMix ? d.audioMix->parametersFor(track->trackID()) : nullptr});
        for (const auto& segment : track->segments()) {
            if (!segment.source || d.decoders.count(keyOf(*segment.source)))
                continue;
            d.decoders.emplace(keyOf(*segment.source),
                               std::make_unique<AudioSourceDecoder>(segment.source->path(),
                                                                    segment.source->streamIndex(), sampleRate, channels));
        }
    }
}

AudioRenderer::~AudioRenderer() = default;

bool AudioRenderer::hasAudio() const { return !impl_->tracks.empty(); }
int AudioRenderer::sampleRate() const { return impl_->sampleRate; }
int AudioRenderer::channels() const { return impl_->channels; }

void AudioRenderer::seek(const MediaTime& t)
{
    // Only the position moves; the decoders are told their source position on each read, so they
    // need no reset here.
    impl_->position = sampleAtOrAfter(t, impl_->sampleRate);
}

void AudioRenderer::Impl::fillGains(const AudioMixInputParameters* parameters, int64_t first, int count)
{
    // Samples that no ramp covers keep a gain of 1.
    gains.assign(size_t(count), 1.0f);
    if (!parameters)
        return;
    // In reverse, so that where ramps overlap the first one holds, as in volumeAt().
    for (auto it = parameters->ramps.rbegin(); it != parameters->ramps.rend(); ++it) {
        const VolumeRamp& ramp = *it;
        const double start = ramp.timeRange.start.seconds();
        const double length = ramp.timeRange.duration.seconds();
        // Skips empty ramps, which would make the slope divide by zero.
        if (!(length > 0))
            continue;
        const int64_t from = std::max(first, sampleAtOrAfter(ramp.timeRange.start, sampleRate));
        const int64_t to = std::min(first + count, sampleAtOrAfter(ramp.timeRange.end(), sampleRate));
        const double slope = (ramp.endVolume - ramp.startVolume) / length;
        // The volume comes from the sample's absolute time, so it does not depend on how reads
        // split the timeline. For a ramp from 0 to 1 over 2 s starting at 1 s, sample 96000 at
        // 48000 Hz lies at 2 s and gets 0 + 0.5 × (2 − 1) = 0.5.
        for (int64_t k = from; k < to; ++k)
            gains[size_t(k - first)] = static_cast<float>(ramp.startVolume + slope * (double(k) / sampleRate - start));
    }
}

// Adds the track into `out`, which read() has zeroed. Leaves `position` alone, so that every track
// mixes the same range.
void AudioRenderer::Impl::mixTrack(const Track& track, float* out, int count)
{
    const int64_t first = position, last = position + count;
    bool gainsReady = false;
    for (const auto& segment : track.track->segments()) {
        if (!segment.source)
            continue;
        const int64_t from = std::max(first, sampleAtOrAfter(segment.target.start, sampleRate));
        const int64_t to = std::min(last, sampleAtOrAfter(segment.target.end(), sampleRate));
        if (from >= to)
            continue;
        // Gains cover the whole block, so one fill serves all of the track's segments in it, and a
        // track silent throughout needs none.
        if (!gainsReady) {
            fillGains(track.parameters, first, count);
            gainsReady = true;
        }
        // Sample k of the timeline plays source sample k + offset, rounded once per segment.
        const MediaTime shift = segment.sourceRange.start - segment.target.start;
        // A segment placed at 10 s that starts at 3 s in its source has a shift of −7 s, or
        // −336000 samples at 48000 Hz: timeline sample 480000 plays source sample 144000. A fixed
        // offset keeps consecutive blocks contiguous in the source.
        const int64_t offset = av_rescale_rnd(shift.value(), sampleRate, shift.timescale(), AV_ROUND_NEAR_INF);
        const int n = int(to - from);
        piece.resize(size_t(n) * channels);
        decoders.at(keyOf(*segment.source))->read(from + offset, n, piece.data());
        float* dst = out + (from - first) * channels;
        const float* g = gains.data() + (from - first);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                dst[i * channels + c] += piece[size_t(i) * channels + c] * g[i];
    }
}

int AudioRenderer::read(float* interleaved, int frames, const MediaTime& end)
{
    Impl& d = *impl_;
    int64_t limit = d.endSample;
    if (end.isValid())
        limit = std::min(limit, sampleAtOrAfter(end, d.sampleRate));
    // With the limit at 100000, the position at 99000 and 4096 frames asked for, this gives 1000.
    // A position past the limit gives 0 instead of a negative count.
    const int count = int(std::clamp<int64_t>(limit - d.position, 0, frames));
    // Tracks are summed into the buffer, so it must start as silence. Anything beyond `count`
    // frames is left untouched.
    std::fill(interleaved, interleaved + size_t(count) * d.channels, 0.0f);
    for (const auto& track : d.tracks)
        d.mixTrack(track, interleaved, count);
    // Moves on only after every track has mixed from the old position.
    d.position += count;
    return count;
}

} // namespace korvani
