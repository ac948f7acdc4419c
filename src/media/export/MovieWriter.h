#pragma once

// Encodes and muxes one output file: H.264 pictures through libx264 and AAC sound.

#include "media/FFmpeg.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvani {

// Writes the file at the path it is given; OutputFile says where, and puts it in place.
class MovieWriter {
public:
    struct Video {
        int width = 0;
        int height = 0;
        AVRational frameDuration{1, 30};
        AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;  // tagged as given
    };
    struct Audio {
        int sampleRate = 44100;
        int channels = 2;
        int64_t bitRate = 192000;
    };

    // `container` is an FFmpeg muxer name ("mp4", "mov", "ipod"). The index goes to the front.
    // Throws MediaError when the file or an encoder cannot be set up.
    MovieWriter(const std::filesystem::path& path, const char* container, std::optional<Video> video,
                std::optional<Audio> audio);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // A yuv420p picture of the video size; its pts counts frames.
    void writeVideo(AVFrame& frame);
    // Interleaved float samples, in order.
    void writeAudio(const float* interleaved, int frames);
    // Drains the encoders, completes the file and closes it.
    void finish();

private:
    struct Stream {
        ff::CodecContext codec;
        AVStream* stream = nullptr;
    };
    [[noreturn]] void fail(const std::string& what, int rc = 0) const;
    void addStream(Stream& s);
    void drain(Stream& s, const AVFrame* frame);
    void encodeAudioFrame(int frames);

    std::string name_;
    ff::OutputFormat format_;
    std::optional<Stream> video_;
    std::optional<Stream> audio_;
    ff::Packet packet_;
    ff::Frame audioFrame_;
    std::vector<float> pendingAudio_;  // interleaved, fewer than one encoder frame
    int64_t audioSamples_ = 0;
};

} // namespace korvani
