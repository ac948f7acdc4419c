#include "FFmpeg.h"

#include "media/model/Asset.h"

namespace korvani::ff {

void freeOutputFormat(AVFormatContext* format)
{
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    avformat_free_context(format);
}

std::string errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

bool meansUnreadableData(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    return av_strerror(code, buffer, sizeof buffer) < 0 || code == AVERROR_INVALIDDATA || code == AVERROR_EOF ||
           code == AVERROR_BUG || code == AVERROR_BUG2 || code == AVERROR_DEMUXER_NOT_FOUND ||
           code == AVERROR_DECODER_NOT_FOUND || code == AVERROR_STREAM_NOT_FOUND || code == AVERROR_PATCHWELCOME;
}

std::string sourceErrorText(const std::string& fileName, const std::string& doing, int code)
{
    if (meansUnreadableData(code))
        return damagedOrUnsupportedText(fileName);
    return "The file “" + fileName + "” couldn’t be " + doing + ": " + errorText(code) + ".";
}

std::string damagedOrUnsupportedText(const std::string& fileName)
{
    return "The file “" + fileName + "” is damaged or isn’t a supported video.";
}

std::string damagedOrIncompleteText(const std::string& fileName)
{
    return "The file “" + fileName + "” is damaged or incomplete.";
}

int check(int code, const std::string& fileName, const std::string& doing)
{
    if (code < 0)
        throw MediaError(sourceErrorText(fileName, doing, code));
    return code;
}

} // namespace korvani::ff
