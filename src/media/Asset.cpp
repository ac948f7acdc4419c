/*
 * Reads what a media file contains through FFmpeg and serves it to coroutines. probeSource opens
 * the file and fills one SourceInfo with the duration and the usable video and audio tracks.
 * Asset::probed runs it on a worker thread and keeps the result or the exception, which the
 * asset's load methods then share. Tracks are built from that same record, so their own load
 * methods answer without opening the file again.
 */
#include "Asset.h"

#include "FFmpeg.h"
#include "base/Worker.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>

namespace korvani {

const char* mediaTypeIdentifier(MediaType type)
{
    return type == MediaType::Video ? "vide" : "soun";
}

namespace {

// Prefers the stream's own length, counted in time_base units: 100 units of 1001/30000 s become
// 100100/30000, about 3.34 s. Without one it takes the container's length, counted in AV_TIME_BASE
// units, and zero when neither is known.
MediaTime streamDuration(const AVStream* stream, const AVFormatContext* format)
{
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0)
        return MediaTime(stream->duration * stream->time_base.num, stream->time_base.den);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return MediaTime(format->duration, AV_TIME_BASE);
    return MediaTime::zero();
}

AffineTransform displayTransform(const AVStream* stream, Size natural)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return AffineTransform::identity();
    // FFmpeg's matrix holds the movie header's (a b; c d) in the same order, but not its
    // translation; rebuild the header's form, which moves the turned picture back into
    // the positive quadrant.
    const auto fixed = [](int32_t v) { return v / 65536.0; };
    // The entries are 16.16 fixed point, so 65536 means 1.0. Indices 2 and 5 belong to the
    // matrix's third column and are skipped.
    AffineTransform t{fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]), fixed(matrix[4]), 0, 0};
    const Point corners[] = {{0, 0}, {natural.width, 0}, {0, natural.height}, {natural.width, natural.height}};
    double minX = 0, minY = 0;
    for (const Point& corner : corners) {
        const Point p = t.apply(corner);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    // A quarter turn (0 1; -1 0) of a 1920 × 1080 picture spans x from -1080 to 0, so tx becomes
    // 1080. The test for 0 avoids storing a negative zero.
    t.tx = minX == 0 ? 0.0 : -minX;
    t.ty = minY == 0 ? 0.0 : -minY;
    return t;
}

float frameRate(const AVStream* stream)
{
    const AVRational r = stream->avg_frame_rate;
    if (r.num > 0 && r.den > 0)
        return static_cast<float>(av_q2d(r));
    // Zero stands for an unknown rate; makeVideoComposition raises it to 1.
    return 0.0f;
}

} // namespace

std::shared_ptr<const SourceInfo> probeSource(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0)
        throw MediaError("The file “" + name + "” couldn’t be opened: " + ff::errorText(rc) + ".");
    // From here the wrapper owns the context, so the throws below release it. A failed open leaves
    // nothing to release.
    ff::InputFormat format(raw);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0)
        throw MediaError("The file “" + name + "” couldn’t be read: " + ff::errorText(rc) + ".");

    auto info = std::make_shared<SourceInfo>();
    info->path = path;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info->duration = MediaTime(format->duration, AV_TIME_BASE);
    else
        info->duration = MediaTime::zero();

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Cover art appears as a video stream; skipping it keeps a song with a cover from counting
        // as a video.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        SourceTrackInfo track;
        track.streamIndex = static_cast<int>(i);
        // IDs start at 1 and follow the stream index, so skipped streams leave gaps: stream 2 is
        // track 3 even if stream 1 was skipped.
        track.trackID = static_cast<int32_t>(i) + 1;
        track.type = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
        track.timeRange = {MediaTime::zero(), streamDuration(stream, format.get())};
        track.decodable = avcodec_find_decoder(par->codec_id) != nullptr;
        if (track.type == MediaType::Video) {
            track.naturalSize = {static_cast<double>(par->width), static_cast<double>(par->height)};
            track.preferredTransform = displayTransform(stream, track.naturalSize);
            track.nominalFrameRate = frameRate(stream);
        } else {
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        info->tracks.push_back(track);
    }
    info->readable = !info->tracks.empty();
    // One track with an available decoder is enough to be playable, whereas readable above needs
    // only a track.
    for (const auto& track : info->tracks)
        info->playable = info->playable || track.decodable;
    return info;
}

// Hands the asset out already owned by a shared_ptr, which shared_from_this in probed requires.
std::shared_ptr<Asset> Asset::make(std::filesystem::path url)
{
    return std::shared_ptr<Asset>(new Asset(std::move(url)));
}

QCoro::Task<std::shared_ptr<const SourceInfo>> Asset::probed()
{
    auto self = shared_from_this();  // keeps the asset alive while suspended
    // A failure is kept as well: later calls rethrow it without trying the file again.
    if (!info_ && !probeError_) {
        try {
            // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
            auto probing = onWorkerThread([path = url_] { return probeSource(path); });
            info_ = co_await std::move(probing);
        } catch (...) {
            probeError_ = std::current_exception();
        }
    }
    if (probeError_)
        std::rethrow_exception(probeError_);
    co_return info_;
}

QCoro::Task<std::vector<AssetTrack>> Asset::loadTracks(MediaType type)
{
    auto info = co_await probed();
    std::vector<AssetTrack> tracks;
    // Keeps the container's order, so the first video entry is the one buildCompositionData cuts
    // from. No match gives an empty list, not an error.
    for (size_t i = 0; i < info->tracks.size(); ++i)
        if (info->tracks[i].type == type)
            tracks.emplace_back(info, i);
    co_return tracks;
}

QCoro::Task<MediaTime> Asset::loadDuration()
{
    auto info = co_await probed();
    co_return info->duration;
}

QCoro::Task<bool> Asset::loadIsReadable()
{
    auto info = co_await probed();
    co_return info->readable;
}

QCoro::Task<bool> Asset::loadIsPlayable()
{
    auto info = co_await probed();
    co_return info->playable;
}

QCoro::Task<Size> AssetTrack::loadNaturalSize() const
{
    co_return info().naturalSize;
}

QCoro::Task<AffineTransform> AssetTrack::loadPreferredTransform() const
{
    co_return info().preferredTransform;
}

QCoro::Task<float> AssetTrack::loadNominalFrameRate() const
{
    co_return info().nominalFrameRate;
}

} // namespace korvani
