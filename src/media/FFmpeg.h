#pragma once

// One owner per FFmpeg handle (see base/CHandle.h), and FFmpeg's failures in the project's words.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/CHandle.h"

#include <string>

namespace korvani::ff {

// Closes the file an output context opened, unless its muxer writes no file, then frees it.
void freeOutputFormat(AVFormatContext* format);

using InputFormat = CHandle<AVFormatContext, avformat_close_input>;
using OutputFormat = CHandle<AVFormatContext, freeOutputFormat>;
using CodecContext = CHandle<AVCodecContext, avcodec_free_context>;
using Frame = CHandle<AVFrame, av_frame_free>;
using Packet = CHandle<AVPacket, av_packet_free>;
using Sws = CHandle<SwsContext, sws_freeContext>;
using Swr = CHandle<SwrContext, swr_free>;
using IOContext = CHandle<AVIOContext, avio_closep>;
using Dictionary = CHandle<AVDictionary, av_dict_free>;
using BufferPool = CHandle<AVBufferPool, av_buffer_pool_uninit>;

inline Frame makeFrame() { return Frame(av_frame_alloc()); }
inline Packet makePacket() { return Packet(av_packet_alloc()); }

// FFmpeg's text for an error code.
std::string errorText(int code);

// Whether a failure means the data are not media FFmpeg can read, rather than that the system
// could not reach or read the file: a damaged file yields arbitrary codes.
bool meansUnreadableData(int code);

// What a user is told about a source file that FFmpeg failed on while it was being `doing`
// ("opened", "read", "decoded", …): the system's text when the system failed, otherwise that
// the file is damaged or not a supported video.
std::string sourceErrorText(const std::string& fileName, const std::string& doing, int code);
std::string damagedOrUnsupportedText(const std::string& fileName);
// For a file in a format FFmpeg knows whose index or header is lost or cut short.
std::string damagedOrIncompleteText(const std::string& fileName);

// The checked call on a source file: returns `code` when it is no failure (not negative),
// otherwise throws MediaError with sourceErrorText().
int check(int code, const std::string& fileName, const std::string& doing);

} // namespace korvani::ff
