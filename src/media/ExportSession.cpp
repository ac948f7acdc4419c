/*
 * Exports a composition to a movie or sound file in the background. exportAsynchronously() copies
 * the settings into a job and starts the writing thread, where run() checks the job, calls
 * writeMovie() and turns the outcome into a status. For video, two more threads decode and draw,
 * passing their results through bounded hand-offs to the writing thread, which renders the sound
 * itself and feeds both to the writer. Cancelling just raises an atomic flag that the loops test
 * between steps. The output is committed last, after a final look at that flag.
 */
#include "ExportSession.h"

#include "Asset.h"
#include "MovieWriter.h"
#include "Renderer.h"
#include "base/ThreadName.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace korvani {

namespace {

// Pictures decoded ahead of the drawing, and frames drawn ahead of the encoder: enough to
// keep x264 fed through a slow stretch, few enough to bound memory.
constexpr size_t queuedPictures = 4;
constexpr size_t queuedFrames = 6;
constexpr int audioChunk = 1024;

// A bounded hand-off from one stage of the export to the next; close() ends both sides.
template <class T>
class Handoff {
public:
    explicit Handoff(size_t capacity) : capacity_(capacity) {}

    // False when the hand-off was closed meanwhile.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        // Closing also has to end this wait, or a producer facing a full queue could never be
        // joined.
        changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Nothing once the hand-off is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        // The test is on the items, not on closed_: what was queued before close() is still
        // delivered, so the last frames of a normal export are not lost.
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;  // guarded by mutex_
    bool closed_ = false;  // guarded by mutex_
};

// The two picture stages of an export, each on its own thread: decoding, then reframing and
// captions, so that the encoder never waits for one behind the other. Owns and joins both.
class PictureStages {
public:
    // The threads start in the body, when the hand-offs they use are already built. `video` and
    // `cancelled` are held by reference and must outlive this object. The renderer is used by both
    // threads at once: decode() on one, draw() on the other.
    PictureStages(VideoRenderer& video, MediaTime start, MediaTime frameDuration, int64_t frameCount,
                  const std::atomic<bool>& cancelled)
        : video_(video), start_(start), frameDuration_(frameDuration), frameCount_(frameCount),
          cancelled_(cancelled), decoded_(queuedPictures), drawn_(queuedFrames)
    {
        decoder_ = startNamedThread("export-decode", [this] { decode(); });
        try {
            drawer_ = startNamedThread("export-draw", [this] { draw(); });
        } catch (...) {
            // The destructor does not run when a constructor throws. Without this stop(),
            // destroying decoder_ would join a thread that may be waiting forever on a full queue.
            stop();
            throw;
        }
    }
    ~PictureStages() { stop(); }
    PictureStages(const PictureStages&) = delete;
    PictureStages& operator=(const PictureStages&) = delete;

    // The next frame for the encoder, its pts counting frames; nullptr after the last one or
    // a failure.
    ff::Frame next() { return drawn_.pop().value_or(nullptr); }
    // Stops both stages; rethrows what failed in them.
    void finish()
    {
        // The threads are joined before the exceptions are read, so neither pointer is still being
        // written. A decoding error takes precedence over a drawing error.
        stop();
        if (decodeError_)
            std::rethrow_exception(decodeError_);
        if (drawError_)
            std::rethrow_exception(drawError_);
    }

private:
    void decode()
    {
        try {
            // Each time is worked out from n instead of being added up, so no error accumulates:
            // from 2 s at 1/30 s a frame, frame 45 is decoded at 3.5 s.
            for (int64_t n = 0; n < frameCount_ && !cancelled_; ++n)
                if (!decoded_.push(video_.decode(start_ + frameDuration_.multipliedByRatio(n, 1))))
                    break;
        } catch (...) {
            decodeError_ = std::current_exception();
        }
        // Closed after success, cancelling and failure alike. The drawer then uses up what is
        // queued, ends and closes drawn_, which gives the encoder its nullptr.
        decoded_.close();
    }
    void draw()
    {
        try {
            for (int64_t n = 0;; ++n) {
                std::optional<VideoRenderer::Pictures> pictures = decoded_.pop();
                if (!pictures)
                    break;
                ff::Frame frame = video_.draw(*pictures);
                // The pts counts frames from 0 at the start of the exported range, not from the
                // start of the composition.
                frame->pts = n;
                if (!drawn_.push(std::move(frame)))
                    break;
            }
        } catch (...) {
            drawError_ = std::current_exception();
        }
        // A failed drawing also stops the decoding.
        decoded_.close();
        drawn_.close();
    }
    // Closing both hand-offs comes first, since either thread may be waiting in one. Calling it
    // again is harmless, as joined threads are no longer joinable; finish() and the destructor
    // both do so.
    void stop()
    {
        decoded_.close();
        drawn_.close();
        for (std::jthread* stage : {&decoder_, &drawer_})
            if (stage->joinable())
                stage->join();
    }

    VideoRenderer& video_;
    const MediaTime start_;
    const MediaTime frameDuration_;
    const int64_t frameCount_;
    const std::atomic<bool>& cancelled_;
    Handoff<VideoRenderer::Pictures> decoded_;
    Handoff<ff::Frame> drawn_;
    std::exception_ptr decodeError_;  // written by the decoding thread before it ends
    std::exception_ptr drawError_;    // written by the drawing thread before it ends
    // Declared after the hand-offs, so the threads are destroyed before the queues they use.
    std::jthread decoder_;
    std::jthread drawer_;
};

// Gives FFmpeg's short name of the muxer. An unknown type gives nullptr, which run() reports as an
// unsupported file type.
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

// Segments without a source are passed over, so a track that opens with a gap still yields its
// first real source.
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
    const CompositionTrack* track = composition.tracks(MediaType::Video).front();
    const SourceTrackInfo info = source ? source->info() : SourceTrackInfo{};
    const AffineTransform& t = info.preferredTransform;
    const Size natural = info.naturalSize;
    // The size of the box around the transformed picture. For 1920×1080 turned by a=0, b=1, c=-1,
    // d=0 this gives |-1080| by |1920|, so 1080×1920. The caller makes sure that there is a video
    // track.
    vc.renderSize = {std::abs(natural.width * t.a + natural.height * t.c),
                     std::abs(natural.width * t.b + natural.height * t.d)};
    // 29.97 becomes 30, and an unknown rate also gives 30. A rate such as 0.4 rounds to 0 and is
    // raised to 1, which keeps the frame duration finite.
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
    std::atomic<bool> cancelled{false};
    std::atomic<float> progress{0};
    std::mutex mutex;
    std::function<void(float)> progressHandler;  // guarded by mutex
    std::optional<Error> error;                  // guarded by mutex

    // A copy of the session's public settings, taken on the caller's thread, so changing them
    // during an export does not touch the one that runs.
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
    // The worker holds a plain pointer to Impl, so it must be joined before impl_ is released. The
    // flag makes it stop early instead of finishing the export.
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
    // The M4A preset needs an audio track, the highest quality preset needs audio or video, and an
    // unknown preset is refused.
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
        // Without this, pictures would enter a composition meant for sound alone. If no track is
        // added at all, the other make() refuses the composition and returns nullptr.
        if (preset == presetAppleM4A && track.mediaType() != MediaType::Audio)
            continue;
        if (track.timeRange().duration <= MediaTime::zero())
            continue;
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
    // Returns at once, without waiting for the export to end. The flag is not cleared again, so an
    // export started later on this session ends as cancelled too.
    impl_->cancelled = true;
}

void ExportSession::exportAsynchronously(std::function<void()> completion)
{
    Impl::Job job;
    job.output = outputURL;
    const auto types = supportedFileTypes();
    // An unsupported type leaves the container null. The failure then comes up on the worker
    // thread, so the caller learns of it through the completion like any other.
    if (std::find(types.begin(), types.end(), outputFileType) != types.end())
        job.container = containerFor(outputFileType);
    const MediaTime duration = impl_->composition->duration();
    job.range = {MediaTime::zero(), duration};
    if (timeRange && timeRange->start.isValid() && timeRange->duration.isValid()) {
        // The range is cut to the composition: with 10 s of material, a range from 8 s to 15 s
        // becomes 8 s to 10 s. One that lies wholly past the end becomes empty, and run() rejects
        // it.
        const MediaTime start = std::clamp(timeRange->start, MediaTime::zero(), duration);
        job.range = {start, std::clamp(timeRange->end(), start, duration) - start};
    }
    job.audioMix = audioMix;
    // With the M4A preset this stays empty, and that is what makes writeMovie() leave out the
    // pictures.
    if (impl_->preset == presetHighestQuality && !impl_->composition->tracks(MediaType::Video).empty())
        job.videoComposition = videoComposition ? *videoComposition : defaultVideoComposition(*impl_->composition);

    // One export per session; a second call waits for the first to end.
    if (worker_.joinable())
        worker_.join();
    // Set before the thread starts; set afterwards, it could overwrite the final status of a very
    // short export.
    impl_->status = int(Status::exporting);
    worker_ = startNamedThread("export-write", [impl = impl_.get(), job = std::move(job),
                                                completion = std::move(completion)] {
        // run() has stored the final status when it returns, so the completion can read status()
        // and error().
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
        // The handler is copied under the lock and called outside it, so it may itself call
        // setProgressHandler() or error() without deadlock.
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
        // These checks throw, so a bad setting ends in the same failure path as an error met while
        // writing.
        if (!job.container)
            throw MediaError("The output file type isn’t supported by this preset.");
        if (job.output.empty())
            throw MediaError("No output file was given.");
        if (job.range.duration <= MediaTime::zero())
            throw MediaError("There is nothing to export in the time range.");
        if (writeMovie(job)) {
            // Only reached after the commit, so 1.0 means that the file is in place.
            report(1.0f);
            status = int(Status::completed);
            return;
        }
    } catch (const Error& e) {
        // An Error that arrives after a cancel is not recorded; control falls through to the
        // cancelled status at the end.
        if (!cancelled) {
            std::lock_guard lock(mutex);
            // The error is stored before the status, so whoever sees failed can already find the
            // reason.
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

// Sets up the sound and picture renderers, then the writer, and runs one of two loops:
// quarter-second steps for sound alone, or one step per frame with video. An exception leaves
// before commit() is reached.
bool ExportSession::Impl::writeMovie(const Job& job)
{
    const bool withAudio = !composition->tracks(MediaType::Audio).empty();
    const bool withVideo = job.videoComposition.has_value();

    std::optional<MovieWriter::Audio> audioSettings;
    std::unique_ptr<AudioRenderer> audio;
    if (withAudio) {
        const auto source = firstSource(*composition, MediaType::Audio);
        const int sourceRate = source ? source->info().sampleRate : 44100;
        MovieWriter::Audio settings;
        if (preset == presetAppleM4A) {
            // A source rate outside the AAC table falls back to 44100. Channels are held to one or
            // two at 64000 bits each, so stereo gets 128000.
            settings.sampleRate = aacSupports(sourceRate) ? sourceRate : 44100;
            settings.channels = std::clamp(source ? source->info().channels : 2, 1, 2);
            settings.bitRate = 64000 * settings.channels;
        } else {
            // Multiples of 48000, such as 96000, give 48000. Other rates, 32000 for one, give
            // 44100.
            settings.sampleRate = sourceRate % 48000 == 0 ? 48000 : 44100;
        }
        audio = std::make_unique<AudioRenderer>(composition, job.audioMix, settings.sampleRate, settings.channels);
        audio->seek(job.range.start);
        audioSettings = settings;
    }

    std::optional<MovieWriter::Video> videoSettings;
    std::unique_ptr<VideoRenderer> video;
    int64_t frameCount = 0;
    if (withVideo) {
        const VideoComposition& vc = *job.videoComposition;
        if (!(vc.frameDuration > MediaTime::zero()))
            throw MediaError("The video composition has no frame duration.");
        video = std::make_unique<VideoRenderer>(composition, vc, vc.renderSize);
        // Rounding up counts a last frame that is cut short: 101/100 s at 1/30 s a frame is 30.3,
        // so 31 frames, the last beginning at 1.0 s.
        const MediaTime d = job.range.duration;
        const MediaTime fd = vc.frameDuration;
        // Frames at start + n·frameDuration that begin inside the range.
        frameCount = av_rescale_rnd(d.value(), fd.timescale(), int64_t(d.timescale()) * fd.value(), AV_ROUND_UP);
        MovieWriter::Video settings;
        settings.width = int(video->outputSize().width);
        settings.height = int(video->outputSize().height);
        settings.frameDuration = {int(fd.value()), fd.timescale()};
        settings.colorspace = video->colorspace();
        videoSettings = settings;
    }

    MovieWriter writer(job.output, job.container, videoSettings, audioSettings);
    std::vector<float> samples(size_t(audioChunk) * (audio ? audio->channels() : 0));
    const MediaTime end = job.range.end();
    // Sound up to composition time `until`, so the muxer interleaves it with the pictures.
    const auto writeAudioUntil = [&](const MediaTime& until) {
        // The renderer keeps its position between calls, so each call goes on where the last one
        // stopped. The limit is also held to `end`, because the last frame may reach past it.
        // Without audio the loop does not run.
        while (audio) {
            const int got = audio->read(samples.data(), audioChunk, minimum(until, end));
            if (got <= 0)
                break;
            writer.writeAudio(samples.data(), got);
        }
    };
    float reported = 0;
    const auto step = [&](double fraction) {
        // Held below 1, which run() reports after the commit. Steps under 0.005 are dropped, so
        // the handler is called about 200 times at most, however many frames there are.
        const float value = std::min(0.999f, float(fraction));
        if (value - reported >= 0.005f) {
            reported = value;
            report(value);
        }
    };

    if (!withVideo) {
        const double seconds = job.range.duration.seconds();
        for (MediaTime t = job.range.start; t < end && !cancelled;) {
            // Short steps let a cancel be noticed and progress be reported: 0.6 s is written up to
            // 0.25, 0.5 and 0.6 s.
            t = minimum(t + MediaTime(1, 4), end);
            writeAudioUntil(t);
            step((t - job.range.start).seconds() / seconds);
        }
    } else {
        const MediaTime fd = job.videoComposition->frameDuration;
        PictureStages pictures(*video, job.range.start, fd, frameCount, cancelled);
        for (int64_t n = 0; n < frameCount && !cancelled; ++n) {
            ff::Frame frame = pictures.next();
            if (!frame)
                break;
            // Frame n lasts until n + 1 frame durations, so the sound up to there is written
            // before the picture.
            writeAudioUntil(job.range.start + fd.multipliedByRatio(n + 1, 1));
            writer.writeVideo(*frame);
            step(double(n + 1) / frameCount);
        }
        // A null frame ends the loop for a failure as well as for the normal end. This call tells
        // them apart by rethrowing the stage's exception, so a movie cut short is not committed.
        pictures.finish();
    }
    if (cancelled)
        return false;
    writeAudioUntil(end);
    writer.finish();
    // Cancelled up to the last moment: the output URL keeps what it had.
    if (cancelled)
        return false;
    writer.commit();
    return true;
}

} // namespace korvani
