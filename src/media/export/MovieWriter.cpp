/*
 * Encodes pictures with libx264 and sound as AAC, and interleaves both into one container file
 * through FFmpeg. The constructor opens the encoders, adds their streams, opens the file and
 * writes the header, so frames can be fed as soon as it returns. Pictures and sound both pass
 * through drain(), which hands a frame to its encoder and writes the packets that are ready; sound
 * is first collected into frames of the encoder's size. finish() has to be the last call. The
 * muxer and the one packet are shared by both streams without a lock, so calls must not overlap.
 */
#include "MovieWriter.h"

#include "media/model/Asset.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace korvani {

namespace {

// The options a library left in its dictionary: names it did not take, so a setting was lost.
std::string unusedOptions(const AVDictionary* options)
{
    std::string names;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with this flag matches every entry, and passing the previous entry moves on to
    // the next one.
    while ((entry = av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX)))
        names += (names.empty() ? "“" : ", “") + std::string(entry->key) + "”";
    return names;
}

} // namespace

// A negative rc adds FFmpeg's text for the error; the default of 0 leaves the message without it.
void MovieWriter::fail(const std::string& what, int rc) const
{
    throw MediaError("The file “" + name_ + "” couldn’t be written: " + what +
                     (rc < 0 ? " (" + ff::errorText(rc) + ")" : std::string()) + ".");
}

MovieWriter::MovieWriter(const std::filesystem::path& path, const char* container, std::optional<Video> video,
                         std::optional<Audio> audio)
    : name_(path.filename().string()), packet_(ff::makePacket())
{
    // The muxer opens the file again by this name when it moves the index to the front.
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, container, path.c_str());
    if (rc < 0 || !raw)
        fail("no muxer", rc);
    // Owned from here on, so a later throw in the constructor frees the context.
    format_.reset(raw);
    if (!packet_)
        fail("no memory", AVERROR(ENOMEM));
    // Containers such as MP4 keep the codec's setup data in the header rather than in the packets.
    // The encoders must be told before they are opened.
    const bool globalHeader = format_->oformat->flags & AVFMT_GLOBALHEADER;

    if (video) {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (!x264)
            fail("no H.264 encoder");
        Stream s{ff::CodecContext(avcodec_alloc_context3(x264)), nullptr};
        if (!s.codec)
            fail("no memory", AVERROR(ENOMEM));
        AVCodecContext* c = s.codec.get();
        c->width = video->width;
        c->height = video->height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so a picture's pts is its number: with 1/30, pts 45 lies at 1.5
        // s.
        c->time_base = video->frameDuration;
        c->framerate = av_inv_q(video->frameDuration);
        c->sample_aspect_ratio = {1, 1};
        c->colorspace = video->colorspace;
        // Primaries and transfer follow from the matrix; for a matrix not listed here they keep
        // FFmpeg's defaults.
        if (video->colorspace == AVCOL_SPC_BT709) {
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
        } else if (video->colorspace == AVCOL_SPC_BT470BG || video->colorspace == AVCOL_SPC_SMPTE170M) {
            c->color_primaries = AVCOL_PRI_SMPTE170M;
            c->color_trc = AVCOL_TRC_SMPTE170M;
        }
        c->color_range = AVCOL_RANGE_MPEG;
        c->thread_count = 0;  // x264's own frame threads and look-ahead
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "medium", 0);
        av_dict_set(&options, "crf", "18", 0);
        av_dict_set(&options, "profile", "high", 0);
        rc = avcodec_open2(c, x264, &options);
        // avcodec_open2() replaces the dictionary with the entries it didn't use, so it is wrapped
        // only after the call, and before the checks so that a throw frees it.
        const ff::Dictionary left(options);
        if (rc < 0)
            fail("the H.264 encoder didn’t start", rc);
        if (av_dict_count(left.get()) > 0)
            fail("the H.264 encoder didn’t take " + unusedOptions(left.get()));
        // Only after the encoder is open, since opening it creates the setup data that addStream()
        // copies into the stream.
        addStream(s);
        s.stream->avg_frame_rate = c->framerate;
        video_ = std::move(s);
    }

    if (audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            fail("no AAC encoder");
        Stream s{ff::CodecContext(avcodec_alloc_context3(aac)), nullptr};
        if (!s.codec)
            fail("no memory", AVERROR(ENOMEM));
        AVCodecContext* c = s.codec.get();
        // Planar floats, one plane for each channel, which is why encodeAudioFrame() takes the
        // interleaved samples apart.
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = audio->sampleRate;
        av_channel_layout_uninit(&c->ch_layout);
        av_channel_layout_default(&c->ch_layout, audio->channels);
        c->bit_rate = audio->bitRate;
        // One tick is one sample, which lets audioSamples_ serve as the pts.
        c->time_base = {1, audio->sampleRate};
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(c, aac, nullptr);
        if (rc < 0)
            fail("the AAC encoder didn’t start", rc);
        addStream(s);
        audioFrame_ = ff::makeFrame();
        if (!audioFrame_)
            fail("no memory", AVERROR(ENOMEM));
        audioFrame_->format = c->sample_fmt;
        // Known once the encoder is open. The buffer is allocated for a full frame and reused; the
        // last frame may fill less of it.
        audioFrame_->nb_samples = c->frame_size;
        // The copy frees what its target holds, so the target starts out as an empty layout.
        audioFrame_->ch_layout = AVChannelLayout{};
        rc = av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
        if (rc < 0)
            fail("the sound’s channel layout", rc);
        audioFrame_->sample_rate = c->sample_rate;
        rc = av_frame_get_buffer(audioFrame_.get(), 0);
        if (rc < 0)
            fail("no memory", rc);
        audio_ = std::move(s);
    }

    rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        fail("it can’t be created", rc);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(format_.get(), &options);
    const ff::Dictionary left(options);
    if (rc < 0)
        fail("the header", rc);
    if (av_dict_count(left.get()) > 0)
        fail("the muxer didn’t take " + unusedOptions(left.get()));
}

MovieWriter::~MovieWriter() = default;

void MovieWriter::addStream(Stream& s)
{
    s.stream = avformat_new_stream(format_.get(), nullptr);
    if (!s.stream)
        fail("no room for a stream");
    const int rc = avcodec_parameters_from_context(s.stream->codecpar, s.codec.get());
    if (rc < 0)
        fail("the stream’s parameters", rc);
    // Only a wish: the muxer may choose another time base when the header is written, so drain()
    // converts the times.
    s.stream->time_base = s.codec->time_base;
}

// A null frame tells the encoder that no more input follows and brings out the packets it still
// holds. Each call reads until the encoder has nothing ready, so the next frame finds room.
void MovieWriter::drain(Stream& s, const AVFrame* frame)
{
    int rc = avcodec_send_frame(s.codec.get(), frame);
    // End of file on a null frame means the encoder was already flushed, which is no error.
    if (rc < 0 && !(rc == AVERROR_EOF && !frame))
        throw MediaError("The file “" + name_ + "” couldn’t be encoded: " + ff::errorText(rc) + ".");
    for (;;) {
        rc = avcodec_receive_packet(s.codec.get(), packet_.get());
        // EAGAIN asks for more input, which is normal while x264 fills its look-ahead; EOF comes
        // after the flush.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            throw MediaError("The file “" + name_ + "” couldn’t be encoded: " + ff::errorText(rc) + ".");
        // From encoder ticks to stream ticks: frame 2 at 1/30 becomes 1024 if the muxer chose
        // 1/15360.
        av_packet_rescale_ts(packet_.get(), s.codec->time_base, s.stream->time_base);
        packet_->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, so packet_ can be used again
        // in the next round.
        rc = av_interleaved_write_frame(format_.get(), packet_.get());
        if (rc < 0)
            fail(ff::errorText(rc));
    }
}

void MovieWriter::writeVideo(AVFrame& frame)
{
    if (video_)
        drain(*video_, &frame);
}

// Needs an audio stream and at least `frames` samples for each channel in pendingAudio_.
void MovieWriter::encodeAudioFrame(int frames)
{
    AVCodecContext* c = audio_->codec.get();
    const int channels = c->ch_layout.nb_channels;
    // The encoder may still hold a reference to the buffer of the previous frame; in that case
    // this gives the frame a buffer of its own.
    if (av_frame_make_writable(audioFrame_.get()) < 0)
        throw MediaError("Not enough memory for the sound.");
    audioFrame_->nb_samples = frames;
    for (int ch = 0; ch < channels; ++ch) {
        auto* plane = reinterpret_cast<float*>(audioFrame_->data[ch]);
        // In stereo, sample 3 of channel 1 is read from index 3 * 2 + 1 = 7.
        for (int i = 0; i < frames; ++i)
            plane[i] = pendingAudio_[size_t(i) * channels + ch];
    }
    audioFrame_->pts = audioSamples_;
    audioSamples_ += frames;
    pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + ptrdiff_t(frames) * channels);
    drain(*audio_, audioFrame_.get());
}

void MovieWriter::writeAudio(const float* interleaved, int frames)
{
    if (!audio_)
        return;
    const int channels = audio_->codec->ch_layout.nb_channels;
    const int frameSize = audio_->codec->frame_size;
    pendingAudio_.insert(pendingAudio_.end(), interleaved, interleaved + size_t(frames) * channels);
    // With frames of 1024, a first call with 1500 encodes one and keeps 476 for the next call or
    // for finish().
    while (pendingAudio_.size() >= size_t(frameSize) * channels)
        encodeAudioFrame(frameSize);
}

void MovieWriter::finish()
{
    if (audio_) {
        const int channels = audio_->codec->ch_layout.nb_channels;
        // The rest is shorter than a full frame, which the AAC encoder accepts only as the last
        // one, so the flush must follow.
        if (!pendingAudio_.empty())
            encodeAudioFrame(int(pendingAudio_.size() / channels));
        drain(*audio_, nullptr);
    }
    if (video_)
        drain(*video_, nullptr);
    // Both encoders are flushed by now; packets can't be added after the trailer.
    int rc = av_write_trailer(format_.get());
    if (rc < 0)
        throw MediaError("The file “" + name_ + "” couldn’t be completed: " + ff::errorText(rc) + ".");
    // The last buffered bytes reach the file only here; a full disk may refuse them.
    rc = avio_closep(&format_->pb);
    if (rc < 0)
        throw MediaError("The file “" + name_ + "” couldn’t be completed: " + ff::errorText(rc) + ".");
}

} // namespace korvani
