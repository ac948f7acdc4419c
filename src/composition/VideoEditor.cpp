/*
 * Turns a list of spoken words into one continuous timeline. buildCompositionData loads the
 * source's tracks and duration, places a short pre-roll ahead of the first word, then appends each
 * word's range at a moving cursor, so the source between words drops out. The word ends it
 * collects tell makeAudioMix where the joins are, and the caption entries use the same composition
 * times. makeVideoComposition then fits the picture to the target frame. A source that cannot be
 * used raises an exception, while a word whose video insert fails with an Error is logged and
 * skipped.
 */
#include "VideoEditor.h"

#include "base/Format.h"
#include "media/model/Asset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvani {

namespace {

// Word times and the pre-roll sit on a 1/600 s grid.
constexpr int32_t wordTimescale = 600;
// Upper limit in seconds; 0.25 s is 150 ticks of the 1/600 s grid.
constexpr double maxPreroll = 0.25;

// One diagnostic line on standard output, flushed so it interleaves with other output in order.
void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double clamped(double x, double lower, double upper)
{
    return std::min(std::max(x, lower), upper);
}

// Keeps a source audio track beside the composition track that receives it, so inserts and volume
// ramps reach the same target. The target is a plain pointer handed out by the composition, so the
// pairs are used only while buildCompositionData still holds that composition.
struct AudioTrackPair {
    AssetTrack source;
    CompositionTrack* target;
};

// Fades the pre-roll in from silence and puts a short fade out and in at every cut point,
// so the joins do not click. None when there is neither a cut point nor a pre-roll.
std::optional<AudioMix> makeAudioMix(const std::vector<MediaTime>& wordEnds, MediaTime prerollDuration,
                                     const std::vector<AudioTrackPair>& pairs, MediaTime contentEnd)
{
    const MediaTime zero = MediaTime::zero();
    const MediaTime fade = MediaTime::fromSeconds(0.02, 44100);
    // The last word's end is the end of the content, not a join: three words give two cut points.
    const size_t cutPoints = wordEnds.empty() ? 0 : wordEnds.size() - 1;
    if (cutPoints == 0 && !(prerollDuration > zero))
        return std::nullopt;

    AudioMix mix;
    for (const AudioTrackPair& pair : pairs) {
        AudioMixInputParameters parameters;
        parameters.trackID = pair.target->trackID();
        if (prerollDuration > zero)
            parameters.setVolumeRamp(0, 1, {zero, prerollDuration});
        for (size_t i = 0; i < cutPoints; ++i) {
            const MediaTime t = wordEnds[i];
            // The first word begins where the pre-roll ends, and the last cut looks ahead to
            // contentEnd. For cuts at 1.00 s and 1.03 s, half the distance is 0.015 s, so r
            // shrinks from 0.02 s to 0.015 s for both and their ramps just meet at 1.015 s.
            const MediaTime prev = i == 0 ? prerollDuration : wordEnds[i - 1];
            const MediaTime next = i + 1 < cutPoints ? wordEnds[i + 1] : contentEnd;
            // Half of the shorter neighbour at most, so the ramps of two cut points never overlap.
            const MediaTime r =
                minimum(fade, minimum((t - prev).multipliedByRatio(1, 2), (next - t).multipliedByRatio(1, 2)));
            if (!(r > zero))
                continue;
            // The volume reaches 0 exactly at the cut and climbs from 0 right after it, so the
            // jump in the waveform falls on silence.
            if (t - r >= zero)
                parameters.setVolumeRamp(1, 0, {t - r, r});
            if (t + r <= contentEnd)
                parameters.setVolumeRamp(0, 1, {t, r});
        }
        mix.inputParameters.push_back(std::move(parameters));
    }
    return mix;
}

} // namespace

// The asset and the words are taken by value so that they live in the coroutine's frame across
// every co_await below.
QCoro::Task<VideoEditor::CompositionData> VideoEditor::buildCompositionData(std::shared_ptr<Asset> asset,
                                                                            std::vector<SpeechSegment> segments)
{
    printLine("🎬 [Build] Loading video tracks…");
    const std::vector<AssetTrack> videoTracks = co_await asset->loadTracks(MediaType::Video);
    printLine("🎬 [Build] videoTracks.count = " + std::to_string(videoTracks.size()));
    if (videoTracks.empty())
        throw ExportError::noVideoTrack();
    const AssetTrack sourceVideo = videoTracks.front();

    const std::vector<AssetTrack> audioTracks = co_await asset->loadTracks(MediaType::Audio);
    printLine("🎬 [Build] audioTracks.count = " + std::to_string(audioTracks.size()));

    const double D = (co_await asset->loadDuration()).seconds();
    printLine("🎬 [Build] assetDuration = " + formatDouble(D) + "s");
    // Word times are clamped to 0…D, which needs D to be a length.
    if (!segments.empty() && !(std::isfinite(D) && D >= 0))
        throw Error("The source video has no valid duration (" + formatDouble(D) + " s).");

    const Size naturalSize = co_await sourceVideo.loadNaturalSize();
    const AffineTransform preferredTransform = co_await sourceVideo.loadPreferredTransform();
    const float nominalFrameRate = co_await sourceVideo.loadNominalFrameRate();
    printLine("🎬 [Build] naturalSize=" + naturalSize.description() + "  nominalFrameRate=" + formatFloat(nominalFrameRate));
    printLine("🎬 [Build] preferredTransform=" + preferredTransform.description());

    auto composition = std::make_shared<Composition>();
    CompositionTrack* videoTrack = composition->addMutableTrack(MediaType::Video);
    if (!videoTrack)
        throw ExportError::compositionFailed();
    std::vector<AudioTrackPair> audioPairs;
    // An audio track for which the composition returns no target is left out instead of ending the
    // build; a source without audio leaves the list empty.
    for (const AssetTrack& source : audioTracks)
        if (CompositionTrack* target = composition->addMutableTrack(MediaType::Audio))
            audioPairs.push_back({source, target});

    const MediaTime zero = MediaTime::zero();
    MediaTime cursor = zero;
    MediaTime prerollDuration = zero;

    if (!segments.empty()) {
        // A first word at 3.0 s gives a pre-roll from 2.75 s to 3.0 s. One at 0.1 s gives only 0.1
        // s, since the range must not start before the source does, and one at 0 gives none.
        const double f = clamped(segments.front().start, 0, D);
        const double p = std::min(maxPreroll, std::max(0.0, f));
        if (p > 0) {
            const TimeRange range{MediaTime::fromSeconds(f - p, wordTimescale), MediaTime::fromSeconds(p, wordTimescale)};
            try {
                videoTrack->insertTimeRange(range, sourceVideo, zero);
            } catch (const Error& error) {
                printLine("🎬 [Build] pre-roll video insert failed: " + error.description());
            }
            for (const AudioTrackPair& pair : audioPairs) {
                try {
                    pair.target->insertTimeRange(range, pair.source, zero);
                } catch (const Error& error) {
                    printLine("🎬 [Build] pre-roll audio insert failed: " + error.description());
                }
            }
            // The pre-roll keeps its place on the timeline even when a piece of it is missing.
            prerollDuration = range.duration;
            cursor = prerollDuration;
            printLine("🎬 [Build] pre-roll inserted: " + formatDouble(p) + "s before first word");
        }
    }

    // Both lists grow together, one entry per word whose video went in, and hold times on the
    // composition's timeline rather than the source's.
    std::vector<MediaTime> wordEnds;
    std::vector<SubtitleEntry> subtitleEntries;
    for (size_t i = 0; i < segments.size(); ++i) {
        const SpeechSegment& word = segments[i];
        const std::string label = "🎬 [Build] seg[" + std::to_string(i) + "] '" + word.text + "' — ";
        const double s = clamped(word.start, 0, D);
        const double e = clamped(word.end, 0, D);
        const MediaTime S = MediaTime::fromSeconds(s, wordTimescale);
        // The length is the difference of two rounded ends, not a rounded difference, so a word's
        // end and the start of a word at the same instant fall on the same tick. A word shorter
        // than the grid can resolve may come out as zero and is skipped.
        const MediaTime L = MediaTime::fromSeconds(e, wordTimescale) - S;
        if (!(L > zero)) {
            printLine(label + "SKIPPED (zero duration " + formatDouble(s) + "–" + formatDouble(e) + ")");
            continue;
        }
        const TimeRange range{S, L};
        try {
            videoTrack->insertTimeRange(range, sourceVideo, cursor);
        } catch (const Error& error) {
            printLine(label + "video insert ERROR: " + error.description());
            // Leaving before the cursor moves lets the next word take this place, so no gap,
            // caption or cut point remains. A failed audio insert below does not drop the word.
            continue;
        }
        for (const AudioTrackPair& pair : audioPairs) {
            try {
                pair.target->insertTimeRange(range, pair.source, cursor);
            } catch (const Error& error) {
                printLine(label + "audio insert ERROR: " + error.description());
            }
        }
        // After a 150-tick pre-roll, a word from 1.0 s to 1.5 s has L = 300 ticks and ends at tick
        // 450, so its caption runs from 0.25 s to 0.75 s.
        const MediaTime N = cursor + L;
        wordEnds.push_back(N);
        subtitleEntries.push_back({cursor.seconds(), N.seconds(), word.text});
        cursor = N;
    }

    printLine("🎬 [Build] inserted " + std::to_string(subtitleEntries.size()) + "/" + std::to_string(segments.size()) +
              " segments, total duration=" + formatDouble(cursor.seconds()) + "s");
    // An empty word list ends here too, because the duration check above lets it through. A
    // pre-roll alone does not count as content.
    if (subtitleEntries.empty())
        throw ExportError::noContentInserted();

    std::optional<AudioMix> audioMix;
    if (!audioPairs.empty())
        audioMix = makeAudioMix(wordEnds, prerollDuration, audioPairs, cursor);

    // Must come before the co_return, which moves the composition away while this call still reads
    // its track and duration.
    VideoComposition videoComposition = makeVideoComposition(*videoTrack, naturalSize, preferredTransform,
                                                             nominalFrameRate, composition->duration());
    co_return CompositionData{std::move(composition), std::move(videoComposition), std::move(subtitleEntries),
                              std::move(audioMix), prerollDuration};
}

VideoComposition VideoEditor::makeVideoComposition(const CompositionTrack& compositionTrack, Size naturalSize,
                                                   AffineTransform preferredTransform, float nominalFrameRate,
                                                   MediaTime totalDuration) const
{
    const double W = targetSize_.width;
    const double H = targetSize_.height;
    const AffineTransform& t = preferredTransform;
    // The stored picture turned by the transform; its translation plays no part in the size.
    const double displayWidth = std::abs(naturalSize.width * t.a + naturalSize.height * t.c);
    // For a quarter turn (a = 0, b = 1, c = -1, d = 0), a stored 1920 × 1080 picture becomes |1080
    // · -1| = 1080 wide and |1920 · 1| = 1920 high. The absolute value removes the sign that a
    // turn or mirroring leaves.
    const double displayHeight = std::abs(naturalSize.width * t.b + naturalSize.height * t.d);
    // Both sizes are divisors below. The negated form also rejects NaN, for which every comparison
    // is false.
    if (!(displayWidth > 0 && displayHeight > 0 && std::isfinite(displayWidth) && std::isfinite(displayHeight)))
        throw Error("The source video has no picture size (" + naturalSize.description() + ").");

    // The frame duration's timescale is a whole number of frames per second.
    const float rounded = std::round(std::max(nominalFrameRate, 1.0f));
    // By now a rate of 0 has become 1 and 29.97 has become 30. NaN passes through the maximum and
    // the rounding, and converting it to int32_t below would be undefined.
    if (!std::isfinite(rounded))
        throw Error("The source video’s frame rate (" + formatFloat(nominalFrameRate) + ") cannot be used.");
    // No camera records faster; a higher stated rate would only multiply the frames to make.
    constexpr float fastestRate = 240;
    const float rate = std::min(rounded, fastestRate);

    // Cover the frame: the overflowing axis is cropped evenly on both sides.
    const double scale = std::max(W / displayWidth, H / displayHeight);
    // An upright 1920 × 1080 source needs scale 1920 / 1080 ≈ 1.778, which makes it about 3413
    // wide; tx ≈ -1166.7 hides the same amount on the left and right, and ty is 0.
    const double tx = (W - displayWidth * scale) / 2;
    const double ty = (H - displayHeight * scale) / 2;
    printLine("🎬 [VC] displaySize=(" + formatDouble(displayWidth) + "," + formatDouble(displayHeight) +
              ") scale=" + formatDouble(scale) + " tx=" + formatDouble(tx) + " ty=" + formatDouble(ty));

    // The order matters: tx and ty are measured in target pixels, so the shift has to follow the
    // scaling. The centring also relies on the preferred transform leaving the picture's corner at
    // the origin.
    const AffineTransform transform = preferredTransform.concatenating(AffineTransform::scale(scale, scale))
                                          .concatenating(AffineTransform::translation(tx, ty));
    VideoCompositionInstruction instruction;
    instruction.timeRange = {MediaTime::zero(), totalDuration};
    instruction.layerInstructions.push_back({compositionTrack.trackID(), transform, MediaTime::zero()});

    VideoComposition videoComposition;
    videoComposition.renderSize = targetSize_;
    videoComposition.frameDuration = MediaTime(1, static_cast<int32_t>(rate));
    videoComposition.instructions.push_back(std::move(instruction));
    printLine("🎬 [VC] renderSize=" + videoComposition.renderSize.description() +
              " frameDuration=" + formatDouble(videoComposition.frameDuration.seconds()) + "s");
    return videoComposition;
}

} // namespace korvani
