#pragma once

#include "media/BoundedQueue.h"
#include "media/model/MediaTime.h"
#include "media/render/Renderer.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace korvani {

class MovieWriter;

// The stages of an export: one thread decodes the source pictures, another reframes them and
// draws the captions, and the calling thread mixes the sound and hands both to the writer, so
// that the encoder never waits for one stage behind the other. Owns and joins both threads.
class ExportPipeline {
public:
    // Either renderer may be absent; `frameDuration` paces the pictures when there is video.
    ExportPipeline(AudioRenderer* audio, VideoRenderer* video, TimeRange range, MediaTime frameDuration,
                   const std::atomic<bool>& cancelled);
    ~ExportPipeline();
    ExportPipeline(const ExportPipeline&) = delete;
    ExportPipeline& operator=(const ExportPipeline&) = delete;

    // Starts decoding and drawing the pictures ahead, so that the first ones are ready by the
    // time the writer has opened its encoder. write() starts them when this was not called.
    void start();
    // Writes the range's pictures and sound, interleaved, until all is written or the export is
    // cancelled, reporting each fraction done; rethrows what failed in a stage. The pictures are
    // those at start + n·frameDuration that begin inside the range.
    void write(MovieWriter& writer, const std::function<void(double)>& progress);

private:
    void writePictures(MovieWriter& writer, const std::function<void(double)>& progress);
    void decode();
    void draw();
    void writeAudioUntil(MovieWriter& writer, const MediaTime& until);
    void stop();

    AudioRenderer* const audio_;
    VideoRenderer* const video_;
    const TimeRange range_;
    const MediaTime frameDuration_;
    const int64_t frameCount_;
    const std::atomic<bool>& cancelled_;
    std::vector<float> samples_;  // used by the writing thread
    BoundedQueue<VideoRenderer::Pictures> decoded_;
    BoundedQueue<ff::Frame> drawn_;
    std::exception_ptr decodeError_;  // written by the decoding thread before it ends
    std::exception_ptr drawError_;    // written by the drawing thread before it ends
    std::jthread decodeThread_;
    std::jthread drawThread_;
};

} // namespace korvani
