/*
 * Helpers for FFmpeg calls: one frees an output context, the others turn error codes into messages
 * for the user. check() throws on failure, with wording that depends on whether the system or the
 * data is to blame.
 */
#include "FFmpeg.h"

#include "media/model/Asset.h"

namespace korvani::ff {

void freeOutputFormat(AVFormatContext* format)
{
    // Freeing the context does not close its file, so that comes first. Formats flagged
    // AVFMT_NOFILE do their own input and output.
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
    // The system's own failures to reach or read the file; FFmpeg hands back every other code
    // (EPERM, ENOMEM, EINVAL, ENOSYS, …) for data it could not make sense of.
    static constexpr int systemErrors[] = {EIO, EACCES, ENOENT, ENXIO, ENODEV, ESTALE, ENOMEDIUM, EISDIR,
                                           ELOOP, ENAMETOOLONG, EMFILE, ENFILE, ETIMEDOUT};
    // AVERROR() negates the errno values, matching FFmpeg's negative codes.
    for (const int error : systemErrors)
        if (code == AVERROR(error))
            return false;
    return true;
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

// Codes of zero and above pass through, so a call that returns a count or an index can be wrapped
// directly.
int check(int code, const std::string& fileName, const std::string& doing)
{
    if (code < 0)
        throw MediaError(sourceErrorText(fileName, doing, code));
    return code;
}

} // namespace korvani::ff
