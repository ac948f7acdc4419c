/*
 * Builds a cut from a source video, exports it, and decodes the finished file so tests can check
 * its pixels and samples. makeCut gathers the timeline, fades and layout into one value, which
 * exportCut hands to a session and then blocks until that session has completed. The readers of
 * pictures and samples get raw bytes from ffmpeg through one helper. The thread queries read
 * /proc/self/task, so they need Linux; exportCut uses them to see that the writing thread is gone.
 */
#include "CutFixture.h"

#include "Fixtures.h"
#include "media/model/Asset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <cmath>
#include <thread>

namespace korvani::test {

namespace {

VideoComposition coverLayout(const CompositionTrack& track, Size natural, AffineTransform preferred, float rate,
                             MediaTime duration, Size render)
{
    // Size of the picture after its rotation; a quarter turn can make the sums negative, hence
    // abs. 1920 × 1080 turned by 90° gives 1080 × 1920.
    const double w = std::abs(natural.width * preferred.a + natural.height * preferred.c);
    const double h = std::abs(natural.width * preferred.b + natural.height * preferred.d);
    // The larger ratio fills both sides and lets the other overflow. An unturned 1920 × 1080
    // picture in 1080 × 1920 scales by 1.78 to about 3413 × 1920, so tx is about -1167 and ty is
    // 0.
    const double scale = std::max(render.width / w, render.height / h);
    const double tx = (render.width - w * scale) / 2, ty = (render.height - h * scale) / 2;
    VideoComposition vc;
    vc.renderSize = render;
    // Rounded to a whole rate: 29.97 gives frames of 1/30 s.
    vc.frameDuration = MediaTime(1, int32_t(std::lround(rate)));
    const AffineTransform transform =
        preferred.concatenating(AffineTransform::scale(scale, scale)).concatenating(AffineTransform::translation(tx, ty));
    vc.instructions.push_back({{MediaTime::zero(), duration}, {{track.trackID(), transform, MediaTime::zero()}}});
    return vc;
}

} // namespace

// Needs at least one word and a source with a video track; audio tracks are optional, and without
// them audioMix stays unset.
Cut makeCut(const std::filesystem::path& source, const std::vector<Word>& words, Size renderSize)
{
    auto asset = Asset::make(source);
    const auto videoTracks = await(asset->loadTracks(MediaType::Video));
    const auto audioTracks = await(asset->loadTracks(MediaType::Audio));
    Cut cut;
    cut.composition = std::make_shared<Composition>();
    CompositionTrack* video = cut.composition->addMutableTrack(MediaType::Video);
    std::vector<std::pair<CompositionTrack*, AssetTrack>> audio;
    for (const auto& track : audioTracks)
        audio.emplace_back(cut.composition->addMutableTrack(MediaType::Audio), track);

    MediaTime cursor = MediaTime::zero();
    // Puts the same source range into every track at the same cursor, which moves only afterwards,
    // so picture and sound stay aligned.
    const auto insert = [&](MediaTime start, MediaTime length) {
        video->insertTimeRange({start, length}, videoTracks.at(0), cursor);
        for (auto& [track, source] : audio)
            track->insertTimeRange({start, length}, source, cursor);
        cursor = cursor + length;
    };
    // A first word at 1.0 s gets the 0.25 s before it, one at 0.1 s only 0.1 s, and one at 0 no
    // pre-roll.
    const double p = std::min(0.25, words.front().start);
    if (p > 0) {
        insert(MediaTime::fromSeconds(words.front().start - p, 600), MediaTime::fromSeconds(p, 600));
        cut.preroll = cursor;
    }
    for (const Word& word : words) {
        // Both ends are rounded before subtracting, so words that touch in the source neither
        // overlap nor leave a gap.
        const MediaTime s = MediaTime::fromSeconds(word.start, 600), e = MediaTime::fromSeconds(word.end, 600);
        // The first word starts exactly at the pre-roll's end and is no cut. Words 1–2 s and 3–4 s
        // give a single cut point, at 1.25 s.
        if (cursor > cut.preroll)
            cut.cutPoints.push_back(cursor);
        insert(s, e - s);
    }

    if (!audio.empty()) {
        // 20 ms: a cut at 1.25 s fades out from 1.23 s and back in until 1.27 s.
        const MediaTime fade(882, 44100);
        AudioMix mix;
        for (auto& [track, source] : audio) {
            AudioMixInputParameters parameters;
            parameters.trackID = track->trackID();
            if (cut.preroll > MediaTime::zero())
                parameters.setVolumeRamp(0, 1, {MediaTime::zero(), cut.preroll});
            for (const MediaTime& t : cut.cutPoints) {
                parameters.setVolumeRamp(1, 0, {t - fade, fade});
                parameters.setVolumeRamp(0, 1, {t, fade});
            }
            mix.inputParameters.push_back(parameters);
        }
        cut.audioMix = mix;
    }
    const auto& info = videoTracks.at(0).info();
    cut.videoComposition = coverLayout(*video, info.naturalSize, info.preferredTransform, info.nominalFrameRate,
                                       cut.composition->duration(), renderSize);
    return cut;
}

bool waitForCompletion(const std::atomic<int>& completions, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (completions == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read again, so a completion that lands right at the deadline still counts.
    return completions > 0;
}

std::shared_ptr<ExportSession> exportCut(const Cut& cut, const std::filesystem::path& output)
{
    auto session = ExportSession::make(cut.composition, ExportSession::presetHighestQuality);
    if (!session)
        return nullptr;
    session->outputURL = output;
    session->outputFileType = ExportSession::fileTypeMPEG4;
    session->audioMix = cut.audioMix;
    if (cut.preroll > MediaTime::zero())
        session->timeRange = TimeRange{cut.preroll, cut.composition->duration() - cut.preroll};
    session->videoComposition = cut.videoComposition;
    // Shared with the callback, which may still run after this function has given up waiting.
    auto completions = std::make_shared<std::atomic<int>>(0);
    session->exportAsynchronously([completions] { ++*completions; });
    EXPECT_TRUE(waitForCompletion(*completions, std::chrono::seconds(120)));
    // A second completion could only come from the export's thread, which ends after the first.
    while (threadNames().contains("export-write"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*completions, 1);
    return session;
}

namespace {

std::string decode(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(run(argv, &out), 0);
    return out;
}

} // namespace

std::vector<std::vector<uint8_t>> greyFrames(const std::filesystem::path& file, int width, int height)
{
    const std::string raw = decode({"-i", file.string(), "-an", "-fps_mode", "passthrough", "-vf",
                                    "scale=" + std::to_string(width) + ":" + std::to_string(height) + ",format=gray",
                                    "-f", "rawvideo", "-"});
    // Grey has one byte per pixel; an incomplete frame at the end is dropped below.
    const size_t size = size_t(width) * height;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + size));
    return frames;
}

std::vector<float> monoSamples(const std::filesystem::path& file, int sampleRate)
{
    // Takes the first channel alone instead of mixing the channels down.
    const std::string raw =
        decode({"-i", file.string(), "-vn", "-af", "pan=mono|c0=c0", "-ar", std::to_string(sampleRate), "-f", "f32le", "-"});
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<uint8_t> rgbFrame(const std::filesystem::path& file, double seconds, int width, int height)
{
    const std::string raw = decode({"-ss", std::to_string(seconds), "-i", file.string(), "-frames:v", "1", "-vf",
                                    "scale=" + std::to_string(width) + ":" + std::to_string(height), "-pix_fmt",
                                    "rgb24", "-f", "rawvideo", "-"});
    return {raw.begin(), raw.end()};
}

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::set<std::string> threadNames()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // A thread may end between the listing and this read; it is then skipped. Threads of equal
        // name appear once.
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

} // namespace korvani::test
