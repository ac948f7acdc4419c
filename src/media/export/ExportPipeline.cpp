/*
 * Runs an export as a chain of two bounded queues: the decoding thread fills the first, the
 * drawing thread moves pictures from it to the second, and the calling thread empties that one
 * into the writer. Closing a queue is how a stage signals its end, its failure or a stop to its
 * neighbours. Exceptions are stored by the threads and rethrown on the calling thread after both
 * are joined. Without video no thread starts, and only sound is written.
 */
#include "ExportPipeline.h"

#include "media/export/MovieWriter.h"
#include "base/ThreadName.h"

namespace korvani {

namespace {

// Pictures decoded ahead of the drawing, and frames drawn ahead of the encoder: enough to
// keep x264 fed through a slow stretch, few enough to bound memory.
constexpr size_t decodedAhead = 4;
constexpr size_t drawnAhead = 6;
constexpr int audioChunk = 1024;

// Rounds up so that a last frame beginning inside the range counts: 1 s at 1001/30000 s a frame is
// 29.97, so 30 frames, the last beginning at about 0.968 s.
int64_t framesIn(const TimeRange& range, const MediaTime& frameDuration)
{
    const MediaTime d = range.duration;
    const MediaTime fd = frameDuration;
    return av_rescale_rnd(d.value(), fd.timescale(), int64_t(d.timescale()) * fd.value(), AV_ROUND_UP);
}

} // namespace

// The cancel flag is kept by reference, so it must outlive the pipeline.
ExportPipeline::ExportPipeline(AudioRenderer* audio, VideoRenderer* video, TimeRange range, MediaTime frameDuration,
                               const std::atomic<bool>& cancelled)
    : audio_(audio), video_(video), range_(range), frameDuration_(frameDuration),
      frameCount_(video ? framesIn(range, frameDuration) : 0), cancelled_(cancelled),
      samples_(size_t(audioChunk) * (audio ? audio->channels() : 0)), decoded_(decodedAhead), drawn_(drawnAhead)
{
}

ExportPipeline::~ExportPipeline() { stop(); }

void ExportPipeline::write(MovieWriter& writer, const std::function<void(double)>& progress)
{
    const MediaTime end = range_.end();
    if (!video_) {
        const double seconds = range_.duration.seconds();
        for (MediaTime t = range_.start; t < end && !cancelled_;) {
            // Quarter-second steps let progress and cancelling take effect along the way; a range
            // of 0.6 s is written up to 0.25, 0.5 and 0.6 s.
            t = minimum(t + MediaTime(1, 4), end);
            writeAudioUntil(writer, t);
            progress((t - range_.start).seconds() / seconds);
        }
    } else {
        writePictures(writer, progress);
    }
    if (!cancelled_)
        writeAudioUntil(writer, end);
}

void ExportPipeline::start()
{
    if (!video_ || decodeThread_.joinable())
        return;
    decodeThread_ = startNamedThread("export-decode", [this] { decode(); });
    drawThread_ = startNamedThread("export-draw", [this] { draw(); });
}

void ExportPipeline::writePictures(MovieWriter& writer, const std::function<void(double)>& progress)
{
    start();
    for (int64_t n = 0; n < frameCount_ && !cancelled_; ++n) {
        ff::Frame frame = drawn_.pop().value_or(nullptr);
        if (!frame)
            break;
        // Sound goes first, up to the end of this picture.
        writeAudioUntil(writer, range_.start + frameDuration_.multipliedByRatio(n + 1, 1));
        writer.writeVideo(*frame);
        progress(double(n + 1) / frameCount_);
    }
    // Joining comes before the error pointers are read, because the threads write them without a
    // lock.
    stop();
    if (decodeError_)
        std::rethrow_exception(decodeError_);
    if (drawError_)
        std::rethrow_exception(drawError_);
}

// Sound up to composition time `until`, so the muxer interleaves it with the pictures.
void ExportPipeline::writeAudioUntil(MovieWriter& writer, const MediaTime& until)
{
    while (audio_) {
        // The last picture may end past the range, as at 1.001 s in a range of 1 s, so the sound
        // is held to the range's end.
        const int got = audio_->read(samples_.data(), audioChunk, minimum(until, range_.end()));
        if (got <= 0)
            break;
        writer.writeAudio(samples_.data(), got);
    }
}

// Decoding thread.
void ExportPipeline::decode()
{
    try {
        for (int64_t n = 0; n < frameCount_ && !cancelled_; ++n)
            if (!decoded_.push(video_->decode(range_.start + frameDuration_.multipliedByRatio(n, 1))))
                break;
    } catch (...) {
        decodeError_ = std::current_exception();
    }
    // Reached after a failure too, so the drawing thread does not wait for pictures that will
    // never come.
    decoded_.close();
}

// Drawing thread: the frames' pts count frames.
void ExportPipeline::draw()
{
    try {
        for (int64_t n = 0;; ++n) {
            std::optional<VideoRenderer::Pictures> pictures = decoded_.pop();
            if (!pictures)
                break;
            ff::Frame frame = video_->draw(*pictures);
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

// Closes before joining, so that a stage waiting on a queue can leave. Repeated calls are
// harmless: a joined or never started thread is skipped.
void ExportPipeline::stop()
{
    decoded_.close();
    drawn_.close();
    for (std::jthread* stage : {&decodeThread_, &drawThread_})
        if (stage->joinable())
            stage->join();
}

} // namespace korvani
