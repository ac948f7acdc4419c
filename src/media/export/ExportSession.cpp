/*
 * Turns a composition, or an asset wrapped into one, into a movie file on a background thread.
 * exportAsynchronously() copies the public settings into a Job on the caller's thread; Impl::run()
 * then checks that job, lets writeMovie() do the work and turns the outcome into a final status.
 * writeMovie() connects the renderers, the pipeline, the writer and the output file, and commits
 * the file only after the writer has finished it. Caller and worker share Impl: status,
 * cancellation and progress are atomics, while the error and the progress handler are reached
 * under the mutex.
 */
#include "ExportSession.h"

#include "media/model/Asset.h"
#include "media/export/ExportPipeline.h"
#include "media/export/MovieWriter.h"
#include "media/export/OutputFile.h"
#include "media/render/Renderer.h"
#include "base/ThreadName.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace korvani {

namespace {

const char* containerFor(const std::string& fileType)
{
    if (fileType == ExportSession::fileTypeMPEG4)
        return "mp4";
    if (fileType == ExportSession::fileTypeQuickTime)
        return "mov";
    if (fileType == ExportSession::fileTypeAppleM4A)
        return "ipod";
    return nullptr;
}

// Segments without a source are skipped, so a track that opens with a gap still yields the first
// real source. With none at all the callers fall back to default values.
std::optional<AssetTrack> firstSource(const Composition& composition, MediaType type)
{
    for (const CompositionTrack* track : composition.tracks(type))
        for (const auto& segment : track->segments())
            if (segment.source)
                return segment.source;
    return std::nullopt;
}

// The picture of the first video track upright at its own size, when none is given.
VideoComposition defaultVideoComposition(const Composition& composition)
{
    VideoComposition vc;
    const auto source = firstSource(composition, MediaType::Video);
    // front() needs at least one video track; exportAsynchronously() checks for that before it
    // calls this.
    const CompositionTrack* track = composition.tracks(MediaType::Video).front();
    const SourceTrackInfo info = source ? source->info() : SourceTrackInfo{};
    const AffineTransform& t = info.preferredTransform;
    const Size natural = info.naturalSize;
    // The box around the transformed picture, translation left out. For 1920×1080 turned by 90°
    // (a=0, b=1, c=-1, d=0) the width is |0 - 1080| = 1080 and the height |1920 + 0| = 1920.
    vc.renderSize = {std::abs(natural.width * t.a + natural.height * t.c),
                     std::abs(natural.width * t.b + natural.height * t.d)};
    // Rounded to whole frames per second: 29.97 becomes 30. A rate below one half rounds to 0,
    // which the max() on the next line lifts to 1 so the timescale is not zero.
    const int rate = info.nominalFrameRate > 0 ? int(std::lround(info.nominalFrameRate)) : 30;
    vc.frameDuration = MediaTime(1, std::max(1, rate));
    vc.instructions.push_back({{MediaTime::zero(), composition.duration()}, {{track->trackID(), t, MediaTime::zero()}}});
    return vc;
}

bool aacSupports(int rate)
{
    static constexpr int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

} // namespace

struct ExportSession::Impl {
    std::string preset;
    std::shared_ptr<const Composition> composition;

    // Shared with the worker threads.
    std::atomic<int> status{int(Status::unknown)};
    // The session only ever sets this to true, so an export started after cancelExport() ends as
    // cancelled at the first check in run().
    std::atomic<bool> cancelled{false};
    std::atomic<float> progress{0};
    std::mutex mutex;
    std::function<void(float)> progressHandler;  // guarded by mutex
    std::optional<Error> error;                  // guarded by mutex

    // The settings of one export, copied so that later changes to the session's public fields
    // don't reach the worker.
    struct Job {
        std::filesystem::path output;
        const char* container = nullptr;
        TimeRange range;
        std::optional<AudioMix> audioMix;
        std::optional<VideoComposition> videoComposition;
    };

    void run(const Job& job);
    void report(float value);
    // True once the file is in place; false when cancelled before that.
    bool writeMovie(const Job& job);
};

ExportSession::ExportSession() : impl_(std::make_unique<Impl>()) {}

ExportSession::~ExportSession()
{
    // Set before the join; otherwise destruction would wait for the whole export instead of its
    // early end.
    impl_->cancelled = true;
    if (worker_.joinable())
        worker_.join();
}

std::shared_ptr<ExportSession> ExportSession::make(std::shared_ptr<const Composition> composition,
                                                   const std::string& preset)
{
    if (!composition)
        return nullptr;
    const bool audio = !composition->tracks(MediaType::Audio).empty();
    const bool video = !composition->tracks(MediaType::Video).empty();
    // AppleM4A needs an audio track, HighestQuality a track of either kind, and an unknown preset
    // is refused. An empty composition therefore fails with both presets.
    if (preset == presetAppleM4A ? !audio : preset == presetHighestQuality ? !(audio || video) : true)
        return nullptr;
    std::shared_ptr<ExportSession> session(new ExportSession());
    session->impl_->preset = preset;
    session->impl_->composition = std::move(composition);
    return session;
}

std::shared_ptr<ExportSession> ExportSession::make(const std::shared_ptr<Asset>& asset, const std::string& preset)
{
    if (!asset)
        return nullptr;
    std::shared_ptr<const SourceInfo> info;
    try {
        info = probeSource(asset->url());
    } catch (const MediaError&) {
        return nullptr;
    }
    // Each track at its place on the file's timeline, so a stream that starts late keeps its
    // sync and its end.
    auto composition = std::make_shared<Composition>();
    for (size_t i = 0; i < info->tracks.size(); ++i) {
        const AssetTrack track(info, i);
        // Pictures are left out for AppleM4A. A file without sound then gives an empty
        // composition, which the other make() answers with nullptr.
        if (preset == presetAppleM4A && track.mediaType() != MediaType::Audio)
            continue;
        if (track.timeRange().duration <= MediaTime::zero())
            continue;
        // A track that can't be inserted doesn't stop the ones after it.
        try {
            composition->addMutableTrack(track.mediaType(), track.trackID())
                ->insertTimeRange(track.timeRange(), track, track.timeRange().start);
        } catch (const MediaError&) {
        }
    }
    return make(std::shared_ptr<const Composition>(std::move(composition)), preset);
}

std::vector<std::string> ExportSession::supportedFileTypes() const
{
    if (impl_->preset == presetAppleM4A)
        return {fileTypeAppleM4A};
    return {fileTypeMPEG4, fileTypeQuickTime};
}

void ExportSession::setProgressHandler(std::function<void(float)> handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->progressHandler = std::move(handler);
}

float ExportSession::progress() const { return impl_->progress; }

ExportSession::Status ExportSession::status() const { return Status(impl_->status.load()); }

std::optional<Error> ExportSession::error() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

void ExportSession::cancelExport()
{
    impl_->cancelled = true;
}

void ExportSession::exportAsynchronously(std::function<void()> completion)
{
    Impl::Job job;
    job.output = outputURL;
    const auto types = supportedFileTypes();
    // The container stays null when the preset doesn't offer the type, such as video/mp4 with
    // AppleM4A. run() reports that as a failed export, so the caller learns of it through status
    // and completion like other failures.
    if (std::find(types.begin(), types.end(), outputFileType) != types.end())
        job.container = containerFor(outputFileType);
    const MediaTime duration = impl_->composition->duration();
    job.range = {MediaTime::zero(), duration};
    if (timeRange && timeRange->start.isValid() && timeRange->duration.isValid()) {
        // The range is cut to the composition. With 10 s of material, a start of 8 s and a length
        // of 5 s give 8 to 10 s; a start of 12 s gives an empty range at 10 s, which run()
        // refuses.
        const MediaTime start = std::clamp(timeRange->start, MediaTime::zero(), duration);
        job.range = {start, std::clamp(timeRange->end(), start, duration) - start};
    }
    job.audioMix = audioMix;
    // Whether this is set is how writeMovie() knows that there are pictures to write.
    if (impl_->preset == presetHighestQuality && !impl_->composition->tracks(MediaType::Video).empty())
        job.videoComposition = videoComposition ? *videoComposition : defaultVideoComposition(*impl_->composition);

    // One export per session; a second call waits for the first to end.
    if (worker_.joinable())
        worker_.join();
    // Set before the thread starts, so it can't overwrite the final status of a very short export.
    impl_->status = int(Status::exporting);
    // The thread holds a bare pointer to Impl, which is sound only because the destructor joins
    // the thread before impl_ is freed.
    worker_ = startNamedThread("export-write", [impl = impl_.get(), job = std::move(job),
                                                completion = std::move(completion)] {
        impl->run(job);
        if (completion)
            completion();
    });
}

void ExportSession::Impl::report(float value)
{
    progress = value;
    std::function<void(float)> handler;
    {
        // The handler is copied under the lock and called without it, so it may call error() or
        // setProgressHandler() without a deadlock. A handler replaced at that moment can still
        // receive one last value.
        std::lock_guard lock(mutex);
        handler = progressHandler;
    }
    if (handler)
        handler(value);
}

void ExportSession::Impl::run(const Job& job)
{
    try {
        if (cancelled) {
            status = int(Status::cancelled);
            return;
        }
        if (!job.container)
            throw MediaError("The output file type isn’t supported by this preset.");
        if (job.output.empty())
            throw MediaError("No output file was given.");
        if (job.range.duration <= MediaTime::zero())
            throw MediaError("There is nothing to export in the time range.");
        // A false result means cancelled and falls through to the last line of the method.
        if (writeMovie(job)) {
            report(1.0f);
            status = int(Status::completed);
            return;
        }
    } catch (const Error& e) {
        // An Error that arrives after cancellation was requested counts as the cancellation and is
        // not stored.
        if (!cancelled) {
            std::lock_guard lock(mutex);
            error = e;
            status = int(Status::failed);
            return;
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        error = Error(std::string("The export failed: ") + e.what());
        status = int(Status::failed);
        return;
    }
    status = int(Status::cancelled);
}

bool ExportSession::Impl::writeMovie(const Job& job)
{
    // A destination that cannot take the file is refused before anything is decoded.
    OutputFile output(job.output);
    const bool withAudio = !composition->tracks(MediaType::Audio).empty();
    const bool withVideo = job.videoComposition.has_value();

    std::optional<MovieWriter::Audio> audioSettings;
    std::unique_ptr<AudioRenderer> audio;
    if (withAudio) {
        const auto source = firstSource(*composition, MediaType::Audio);
        const int sourceRate = source ? source->info().sampleRate : 44100;
        MovieWriter::Audio settings;
        if (preset == presetAppleM4A) {
            // The source's rate is kept where the list has it, such as 22050; a rate like 192000
            // becomes 44100.
            settings.sampleRate = aacSupports(sourceRate) ? sourceRate : 44100;
            // Mono stays mono and 6 channels become 2, which gives 64000 or 128000 bits per
            // second.
            settings.channels = std::clamp(source ? source->info().channels : 2, 1, 2);
            settings.bitRate = 64000 * settings.channels;
        } else {
            // 48000 and its multiples, such as 96000, give 48000; other rates, 32000 among them,
            // give 44100.
            settings.sampleRate = sourceRate % 48000 == 0 ? 48000 : 44100;
        }
        audio = std::make_unique<AudioRenderer>(composition, job.audioMix, settings.sampleRate, settings.channels);
        audio->seek(job.range.start);
        audioSettings = settings;
    }

    std::optional<MovieWriter::Video> videoSettings;
    std::unique_ptr<VideoRenderer> video;
    MediaTime frameDuration;
    if (withVideo) {
        const VideoComposition& vc = *job.videoComposition;
        // The frame duration becomes the encoder's time base and its inverse the frame rate, so
        // zero can't be used.
        if (!(vc.frameDuration > MediaTime::zero()))
            throw MediaError("The video composition has no frame duration.");
        video = std::make_unique<VideoRenderer>(composition, vc, vc.renderSize);
        frameDuration = vc.frameDuration;
        MovieWriter::Video settings;
        settings.width = int(video->outputSize().width);
        settings.height = int(video->outputSize().height);
        settings.frameDuration = {int(frameDuration.value()), frameDuration.timescale()};
        settings.colorspace = video->colorspace();
        videoSettings = settings;
    }

    // The pipeline gets bare pointers to the renderers. They are declared before it and so outlive
    // it, also when the writer's constructor throws.
    ExportPipeline pipeline(audio.get(), video.get(), job.range, frameDuration, cancelled);
    // x264 takes a while to open; the first pictures are made meanwhile.
    pipeline.start();
    MovieWriter writer(output.writingPath(), job.container, videoSettings, audioSettings);
    float reported = 0;
    pipeline.write(writer, [&](double fraction) {
        // Held below 1 because the trailer and the commit are still to come; run() reports 1 after
        // both. Steps under 0.005 are dropped, which keeps the handler to about 200 calls.
        const float value = std::min(0.999f, float(fraction));
        if (value - reported >= 0.005f) {
            reported = value;
            report(value);
        }
    });
    // Leaving here spares a cancelled export the flushing of the encoders and the trailer.
    if (cancelled)
        return false;
    writer.finish();
    // Cancelled up to the last moment: the output URL keeps what it had.
    if (cancelled)
        return false;
    // Must follow finish(), which writes the last bytes and closes the writer's handle; an earlier
    // commit would put an incomplete file in place.
    output.commit();
    return true;
}

} // namespace korvani
