#pragma once

// One owner per FFmpeg handle: move-only wrappers that free what they hold.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace korvani::ff {

struct FormatInputDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* p) const
    {
        if (p && p->pb && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

using InputFormat = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputFormat = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;

inline Frame makeFrame() { return Frame(av_frame_alloc()); }
inline Packet makePacket() { return Packet(av_packet_alloc()); }

// FFmpeg's text for an error code.
std::string errorText(int code);

// Whether a failure means the data are not media FFmpeg can read: it found them invalid or cut
// off, or it has no text for the code (a damaged file yields arbitrary codes).
bool meansUnreadableData(int code);

// What a user is told about a source file that FFmpeg failed on while it was being `doing`
// ("opened", "read", "decoded", …): FFmpeg's own text where it has a readable one, otherwise
// that the file is damaged or not a supported video.
std::string sourceErrorText(const std::string& fileName, const std::string& doing, int code);
std::string damagedOrUnsupportedText(const std::string& fileName);
// For a file in a format FFmpeg knows whose index or header is lost or cut short.
std::string damagedOrIncompleteText(const std::string& fileName);

} // namespace korvani::ff
