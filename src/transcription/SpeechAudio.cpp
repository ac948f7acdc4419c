/*
 * Turns the audio of a media file into one vector of 16 kHz mono 16-bit samples, held wholly in
 * memory. Packets are read from the container and decoded to frames, and each frame is resampled
 * straight onto the end of the output. After the last packet the decoder is drained first and the
 * resampler second, because the decoder's last frames still have to pass through the resampler.
 * Failures caught by check surface as an unreadableAudio error that names the step.
 */
#include "SpeechAudio.h"

#include "SpeechRecognizer.h"
#include "media/FFmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace korvani {

namespace {

using RecognitionError = SpeechRecognizer::RecognitionError;

// Zero and positive codes pass, so it also suits calls that return a count, such as swr_convert.
void check(int code, const char* what)
{
    if (code < 0)
        throw RecognitionError::unreadableAudio(
            std::string(what) + ": " + (ff::meansUnreadableData(code) ? "the file is damaged" : ff::errorText(code)));
}

// Converts decoded frames to the recogniser's format and appends them.
class Resampler {
public:
    explicit Resampler(const AVCodecContext& codec)
    {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* context = nullptr;
        AVChannelLayout input = codec.ch_layout;
        // The layout may carry only a channel count; the default for that count then stands in: 2
        // unspecified channels become stereo, and a count of 0 becomes mono.
        if (input.order == AV_CHANNEL_ORDER_UNSPEC || input.nb_channels == 0)
            av_channel_layout_default(&input, std::max(input.nb_channels, 1));
        check(swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, speechSampleRate, &input,
                                  codec.sample_fmt, codec.sample_rate, 0, nullptr),
              "resampler");
        swr_.reset(context);
        check(swr_init(swr_.get()), "resampler");
        inputRate_ = codec.sample_rate;
    }

    // `frame` null drains what the resampler still holds.
    void append(const AVFrame* frame, std::vector<int16_t>& out)
    {
        const int inCount = frame ? frame->nb_samples : 0;
        // Room for the buffered input plus this frame, rounded up: 1024 samples at 48000 Hz with
        // no delay need 341.3, so 342 are reserved.
        const int room = int(av_rescale_rnd(swr_get_delay(swr_.get(), inputRate_) + inCount, speechSampleRate,
                                            inputRate_, AV_ROUND_UP));
        const size_t size = out.size();
        out.resize(size + size_t(room));
        auto* target = reinterpret_cast<uint8_t*>(out.data() + size);
        const int written = swr_convert(swr_.get(), &target, room,
                                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inCount);
        // Trims to what was really written; the clamp keeps a negative error code from becoming a
        // huge size before check throws.
        out.resize(size + size_t(std::max(written, 0)));
        check(written, "resampling");
    }

private:
    ff::Swr swr_;
    int inputRate_ = 0;
};

} // namespace

std::vector<int16_t> decodeSpeechAudio(const std::filesystem::path& file, const std::atomic<bool>& cancelled)
{
    AVFormatContext* opened = nullptr;
    check(avformat_open_input(&opened, file.c_str(), nullptr, nullptr), "opening");
    ff::InputFormat input(opened);
    check(avformat_find_stream_info(input.get(), nullptr), "reading stream information");
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        throw RecognitionError::unreadableAudio("no audio stream");

    ff::CodecContext codec(avcodec_alloc_context3(decoder));
    check(avcodec_parameters_to_context(codec.get(), input->streams[stream]->codecpar), "decoder set-up");
    check(avcodec_open2(codec.get(), decoder, nullptr), "opening the decoder");
    Resampler resampler(*codec);

    std::vector<int16_t> samples;
    auto packet = ff::makePacket();
    auto frame = ff::makeFrame();
    const auto receiveFrames = [&] {
        for (;;) {
            const int code = avcodec_receive_frame(codec.get(), frame.get());
            // EAGAIN means the decoder wants another packet, and EOF that draining is complete;
            // neither is a failure.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            check(code, "decoding");
            resampler.append(frame.get(), samples);
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        // Tested once per packet, so a cancellation takes effect before the next read.
        if (cancelled)
            throw RecognitionError::cancelled();
        const int code = av_read_frame(input.get(), packet.get());
        if (code == AVERROR_EOF)
            break;
        check(code, "reading");
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as players do; the rest of the file still counts.
            if (avcodec_send_packet(codec.get(), packet.get()) >= 0)
                receiveFrames();
        }
        av_packet_unref(packet.get());
    }
    // A null packet tells the decoder that the input has ended, so that it gives up the frames it
    // was holding back.
    check(avcodec_send_packet(codec.get(), nullptr), "decoding");
    receiveFrames();
    resampler.append(nullptr, samples);
    return samples;
}

} // namespace korvani
