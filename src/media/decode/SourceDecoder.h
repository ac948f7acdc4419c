#pragma once

// Forward decoders of one source stream each: the video one hands out the frame covering a
// source time, the audio one resampled samples by index. Both decode forward and seek only
// when the wanted time lies behind them or far ahead.

#include "media/FFmpeg.h"
#include "media/model/MediaTime.h"

#include <filesystem>
#include <vector>

namespace korvani {

// Demuxer and decoder of one stream of a file. Used by one thread at a time.
class StreamDecoder {
public:
    // Throws MediaError when the file or its stream cannot be opened.
    StreamDecoder(const std::filesystem::path& path, int streamIndex);

protected:
    // The next decoded frame in presentation order, or nullptr at the end of the stream.
    // Throws MediaError on a read failure.
    ff::Frame nextFrame();
    // Positions the demuxer on the last key frame at or before `pts`; drops what is buffered.
    void seek(int64_t pts);
    // Throws MediaError when the stream ended before `seconds`, which its stated length covers.
    void checkNotCutShort(double seconds) const;
    // Source time (seconds from the file's start) of a timestamp in the stream's time base.
    double secondsOf(int64_t pts) const;
    int64_t ptsOf(const MediaTime& t) const;

    std::string name_;
    ff::InputFormat format_;
    ff::CodecContext codec_;
    AVStream* stream_ = nullptr;
    int64_t origin_ = 0;       // stream timestamp of source time 0
    double statedEnd_ = 0;     // seconds, from the container
    double decodedEnd_ = 0;    // seconds reached so far
    bool ended_ = false;       // the decoder is drained

private:
    ff::Packet packet_;
    bool flushing_ = false;
};

class VideoSourceDecoder : public StreamDecoder {
public:
    using StreamDecoder::StreamDecoder;

    // The frame with pts ≤ t < next pts; the last frame past the stream's end, the first
    // before its start. Never null.
    const AVFrame* frameAt(const MediaTime& t);
    AVColorSpace colorspace() const { return codec_->colorspace; }

private:
    static constexpr double seekAheadSeconds = 2.0;
    ff::Frame current_;  // the shown frame
    ff::Frame next_;     // the first decoded frame after it
};

class AudioSourceDecoder : public StreamDecoder {
public:
    AudioSourceDecoder(const std::filesystem::path& path, int streamIndex, int sampleRate, int channels);

    // Writes `count` interleaved frames of the source's samples first … first+count−1 at the
    // output rate (sample n is at source time n / rate); silence where the source has none.
    void read(int64_t first, int count, float* out);

private:
    void restartAt(int64_t first);
    bool decodeMore();
    void limitPeaks(float* samples, int frames);
    int64_t bufferEnd() const { return bufferStart_ + static_cast<int64_t>(buffer_.size()) / channels_; }

    int sampleRate_;
    int channels_;
    ff::Swr swr_;
    std::vector<float> buffer_;  // interleaved resampled samples from bufferStart_ on
    int64_t bufferStart_ = 0;    // sample index of buffer_'s first frame
    bool positioned_ = false;    // bufferStart_ is known
    bool swrDrained_ = false;
    bool limitsPeaks_ = false;   // a downmix, which can add up past full scale
    float limiterGain_ = 1;
};

} // namespace korvani
