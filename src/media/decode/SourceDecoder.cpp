#include "SourceDecoder.h"

#include "media/model/Asset.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace korvani {

namespace {

// Decoding that stops this far short of the stated length means the file is cut short.
constexpr double cutShortTolerance = 0.5;

} // namespace

StreamDecoder::StreamDecoder(const std::filesystem::path& path, int streamIndex)
    : name_(path.filename().string()), packet_(ff::makePacket())
{
    AVFormatContext* raw = nullptr;
    ff::check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), name_, "opened");
    format_.reset(raw);
    const int rc = avformat_find_stream_info(format_.get(), nullptr);
    if (rc < 0)
        throw MediaError(ff::sourceErrorText(name_, "read", rc));
    if (streamIndex < 0 || streamIndex >= static_cast<int>(format_->nb_streams))
        throw MediaError(ff::damagedOrUnsupportedText(name_));
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    stream_ = format_->streams[streamIndex];

    const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!decoder)
        throw MediaError(ff::damagedOrUnsupportedText(name_));
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_)
        throw MediaError("Not enough memory to decode “" + name_ + "”.");
    ff::check(avcodec_parameters_to_context(codec_.get(), stream_->codecpar), name_, "decoded");
    codec_->pkt_timebase = stream_->time_base;
    // A few threads decode far faster than the encoder takes frames; more would only hold
    // more frames in flight.
    codec_->thread_count = std::min(4, int(std::thread::hardware_concurrency()));
    ff::check(avcodec_open2(codec_.get(), decoder, nullptr), name_, "decoded");

    // Source time 0 is the container's start, unless that lies before 0 (encoder priming).
    if (format_->start_time != AV_NOPTS_VALUE && format_->start_time > 0)
        origin_ = av_rescale_q(format_->start_time, AV_TIME_BASE_Q, stream_->time_base);
    // A stream that starts late ends its duration after its own start.
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0)
        statedEnd_ = secondsOf((stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : origin_) + stream_->duration);
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        statedEnd_ = format_->duration / double(AV_TIME_BASE);
}

double StreamDecoder::secondsOf(int64_t pts) const
{
    return (pts - origin_) * av_q2d(stream_->time_base);
}

int64_t StreamDecoder::ptsOf(const MediaTime& t) const
{
    // floor(t / time base): for whole timestamps, pts ≤ t exactly when pts ≤ this.
    const AVRational tb = stream_->time_base;
    return origin_ + av_rescale_rnd(t.value(), tb.den, int64_t(t.timescale()) * tb.num,
                                    static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

ff::Frame StreamDecoder::nextFrame()
{
    ff::Frame frame = ff::makeFrame();
    while (!ended_) {
        int rc = avcodec_receive_frame(codec_.get(), frame.get());
        if (rc == 0) {
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->pts = frame->best_effort_timestamp;
            if (frame->pts != AV_NOPTS_VALUE)
                decodedEnd_ = std::max(decodedEnd_, secondsOf(frame->pts));
            return frame;
        }
        if (rc == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        // A damaged packet costs its frame, not the whole source; a file cut short is found by
        // where its frames end.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
            throw MediaError(ff::sourceErrorText(name_, "decoded", rc));
        if (flushing_)
            continue;
        rc = av_read_frame(format_.get(), packet_.get());
        if (rc == AVERROR_EOF) {
            flushing_ = true;
            rc = avcodec_send_packet(codec_.get(), nullptr);
            if (rc < 0 && rc != AVERROR_EOF)
                throw MediaError(ff::sourceErrorText(name_, "decoded", rc));
            continue;
        }
        if (rc < 0)
            throw MediaError(ff::sourceErrorText(name_, "read", rc));
        if (packet_->stream_index == stream_->index) {
            rc = avcodec_send_packet(codec_.get(), packet_.get());
            if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN))
                throw MediaError(ff::sourceErrorText(name_, "decoded", rc));
        }
        av_packet_unref(packet_.get());
    }
    return nullptr;
}

void StreamDecoder::seek(int64_t pts)
{
    const int rc = avformat_seek_file(format_.get(), stream_->index, INT64_MIN, pts, pts, 0);
    if (rc < 0 && avformat_seek_file(format_.get(), stream_->index, INT64_MIN, INT64_MIN, INT64_MIN, 0) < 0)
        throw MediaError(ff::sourceErrorText(name_, "positioned", rc));
    avcodec_flush_buffers(codec_.get());
    ended_ = false;
    flushing_ = false;
}

void StreamDecoder::checkNotCutShort(double seconds) const
{
    if (ended_ && seconds < statedEnd_ && decodedEnd_ + cutShortTolerance < std::min(seconds, statedEnd_ - cutShortTolerance))
        throw MediaError("The file “" + name_ + "” ends before its stated length; it may be damaged or incomplete.");
}

// MARK: video

const AVFrame* VideoSourceDecoder::frameAt(const MediaTime& t)
{
    const int64_t target = ptsOf(t);
    const int64_t ahead = av_rescale_q(int64_t(seekAheadSeconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream_->time_base);
    const bool behind = current_ && target < current_->pts;
    const bool farAhead = current_ && next_ && target > next_->pts + ahead;
    if (behind || farAhead) {
        seek(target);
        current_.reset();
        next_.reset();
    }
    for (;;) {
        if (!next_) {
            next_ = nextFrame();
            if (!next_)
                break;
        }
        if (current_ && next_->pts > target)
            break;
        const bool first = !current_;
        current_ = std::move(next_);
        if (first && current_->pts > target)
            break;  // the wanted time lies before the first frame after the seek
    }
    if (!current_)
        throw MediaError("The file “" + name_ + "” has no picture that can be decoded.");
    if (!next_)
        checkNotCutShort(t.seconds());
    return current_.get();
}

// MARK: audio

AudioSourceDecoder::AudioSourceDecoder(const std::filesystem::path& path, int streamIndex, int sampleRate, int channels)
    : StreamDecoder(path, streamIndex), sampleRate_(sampleRate), channels_(channels)
{
    // Zeroed first: the copy frees what its target held.
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels);
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &codec_->ch_layout) < 0 || in.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_uninit(&in);
        av_channel_layout_default(&in, std::max(1, codec_->ch_layout.nb_channels));
    }
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, sampleRate, &in, codec_->sample_fmt,
                                 codec_->sample_rate, 0, nullptr);
    swr_.reset(raw);
    // A mono voice plays at full level on every side.
    if (rc >= 0 && in.nb_channels == 1) {
        const std::vector<double> everywhere(size_t(channels), 1.0);
        rc = swr_set_matrix(swr_.get(), everywhere.data(), 1);
    }
    limitsPeaks_ = in.nb_channels > channels;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || swr_init(swr_.get()) < 0)
        throw MediaError("The sound of “" + name_ + "” can’t be converted.");
}

void AudioSourceDecoder::restartAt(int64_t first)
{
    // A little earlier, so the decoder has settled by the wanted sample.
    const MediaTime t(std::max<int64_t>(0, first - sampleRate_ / 10), sampleRate_);
    seek(ptsOf(t));
    swr_close(swr_.get());
    if (swr_init(swr_.get()) < 0)
        throw MediaError("The sound of “" + name_ + "” can’t be converted.");
    limiterGain_ = 1;
    buffer_.clear();
    positioned_ = false;
    swrDrained_ = false;
}

bool AudioSourceDecoder::decodeMore()
{
    ff::Frame frame = nextFrame();
    if (!frame) {
        if (swrDrained_)
            return false;
        swrDrained_ = true;
        frame.reset();
    } else if (!positioned_ && frame->pts != AV_NOPTS_VALUE) {
        bufferStart_ = std::llround(secondsOf(frame->pts) * sampleRate_);
        positioned_ = true;
    } else if (!positioned_) {
        bufferStart_ = 0;
        positioned_ = true;
    }
    const int inSamples = frame ? frame->nb_samples : 0;
    const int capacity = swr_get_out_samples(swr_.get(), inSamples);
    if (capacity <= 0)
        return frame != nullptr;
    const size_t old = buffer_.size();
    buffer_.resize(old + size_t(capacity) * channels_);
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer_.data() + old);
    const int got = swr_convert(swr_.get(), &out, capacity, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                inSamples);
    buffer_.resize(old + size_t(std::max(got, 0)) * channels_);
    if (limitsPeaks_ && got > 0)
        limitPeaks(buffer_.data() + old, got);
    return true;
}

// A downmix adds channels up with the standard coefficients, so loud surround sound would pass
// full scale: the gain drops at once to hold each frame under a ceiling that leaves the encoder
// room, then recovers over about 50 ms. Sound that stays under the ceiling is left as it is.
void AudioSourceDecoder::limitPeaks(float* samples, int frames)
{
    constexpr float ceiling = 0.9f;
    const float recovery = 1.0f - std::exp(-1.0f / (0.05f * float(sampleRate_)));
    for (int i = 0; i < frames; ++i) {
        float* frame = samples + size_t(i) * channels_;
        float peak = 0;
        for (int c = 0; c < channels_; ++c)
            peak = std::max(peak, std::abs(frame[c]));
        if (peak * limiterGain_ > ceiling)
            limiterGain_ = ceiling / peak;
        for (int c = 0; c < channels_; ++c)
            frame[c] *= limiterGain_;
        limiterGain_ += (1.0f - limiterGain_) * recovery;
    }
}

void AudioSourceDecoder::read(int64_t first, int count, float* out)
{
    const int64_t last = first + count;
    const bool behind = !positioned_ || first < bufferStart_;
    const bool farAhead = positioned_ && first > bufferEnd() + int64_t(2) * sampleRate_;
    if ((behind && (positioned_ || first > 0)) || farAhead)
        restartAt(first);
    while ((!positioned_ || bufferEnd() < last) && decodeMore()) {
    }
    if (bufferEnd() < last)
        checkNotCutShort(double(last) / sampleRate_);

    std::fill(out, out + size_t(count) * channels_, 0.0f);
    const int64_t from = std::max(first, bufferStart_);
    const int64_t to = std::min(last, bufferEnd());
    if (from < to)
        std::memcpy(out + (from - first) * channels_, buffer_.data() + (from - bufferStart_) * channels_,
                    size_t(to - from) * channels_ * sizeof(float));
    // What lies before this read is not wanted again when reading forward.
    const int64_t drop = std::clamp<int64_t>(from - bufferStart_, 0, int64_t(buffer_.size()) / channels_);
    if (drop > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + drop * channels_);
        bufferStart_ += drop;
    }
}

} // namespace korvani
