#include "Asset.h"

#include "media/FFmpeg.h"
#include "base/Worker.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <string_view>

namespace korvani {

const char* mediaTypeIdentifier(MediaType type)
{
    return type == MediaType::Video ? "vide" : "soun";
}

namespace {

// Stream timestamps are counted from the container's start, unless that lies before 0
// (encoder priming); the decoders count source time from the same origin.
int64_t originOf(const AVStream* stream, const AVFormatContext* format)
{
    if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0)
        return av_rescale_q(format->start_time, AV_TIME_BASE_Q, stream->time_base);
    return 0;
}

// Where the stream lies on the file's timeline: from its own start time for its own duration,
// or up to the file's end when it states none. A stretch before the file's start is left out.
TimeRange streamTimeRange(const AVStream* stream, const AVFormatContext* format)
{
    const AVRational tb = stream->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return {MediaTime::zero(), MediaTime::zero()};
    const int64_t origin = originOf(stream, format);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time - origin : 0;
    MediaTime end = MediaTime::zero();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        end = MediaTime((start + stream->duration) * tb.num, tb.den);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        end = MediaTime(format->duration, AV_TIME_BASE);
    const MediaTime begin = maximum(MediaTime::zero(), MediaTime(start * tb.num, tb.den));
    return {begin, maximum(end - begin, MediaTime::zero())};
}

// The shape people see: the stored size with the pixels' aspect ratio applied, as the
// container (pixel aspect box, or a scaling track matrix) or else the bitstream says.
Size displaySize(AVFormatContext* format, AVStream* stream)
{
    const AVCodecParameters* par = stream->codecpar;
    const Size stored{double(par->width), double(par->height)};
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
    if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den)
        return stored;
    return {stored.width * sar.num / sar.den, stored.height};
}

AffineTransform displayTransform(const AVStream* stream, Size natural)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return AffineTransform::identity();
    // FFmpeg's matrix holds the movie header's (a b; c d) in the same order, but not its
    // translation; rebuild the header's form, which moves the turned picture back into
    // the positive quadrant. A scale in the matrix is left out: FFmpeg reports a stretch as
    // the pixels' aspect ratio, which the natural size already holds, and the layout covers
    // the frame whatever the picture's size.
    const auto fixed = [](int32_t v) { return v / 65536.0; };
    double a = fixed(matrix[0]), b = fixed(matrix[1]), c = fixed(matrix[3]), d = fixed(matrix[4]);
    const double column0 = std::hypot(a, c), column1 = std::hypot(b, d);
    if (column0 > 0 && column1 > 0) {
        a /= column0;
        c /= column0;
        b /= column1;
        d /= column1;
    }
    AffineTransform t{a, b, c, d, 0, 0};
    const Point corners[] = {{0, 0}, {natural.width, 0}, {0, natural.height}, {natural.width, natural.height}};
    double minX = 0, minY = 0;
    for (const Point& corner : corners) {
        const Point p = t.apply(corner);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    t.tx = minX == 0 ? 0.0 : -minX;
    t.ty = minY == 0 ? 0.0 : -minY;
    return t;
}

float frameRate(const AVStream* stream)
{
    const AVRational r = stream->avg_frame_rate;
    if (r.num > 0 && r.den > 0)
        return static_cast<float>(av_q2d(r));
    return 0.0f;
}

} // namespace

namespace {

// Whether FFmpeg knows the file's format from its content alone (not its name).
bool formatIsKnown(const std::filesystem::path& path)
{
    AVIOContext* raw = nullptr;
    if (avio_open(&raw, path.c_str(), AVIO_FLAG_READ) < 0)
        return false;
    const ff::IOContext io(raw);
    const AVInputFormat* format = nullptr;
    const int score = av_probe_input_buffer2(io.get(), &format, "", nullptr, 0, 0);
    return format && score > AVPROBE_SCORE_RETRY;
}

// A movie cut short in its index keeps the headers of the tracks before the cut but not their
// sample tables, or keeps no track at all.
bool movieIndexIsLost(const AVFormatContext* format, const std::vector<SourceTrackInfo>& tracks)
{
    if (!std::string_view(format->iformat->name).starts_with("mov"))
        return false;
    if (tracks.empty())
        return true;
    return std::any_of(tracks.begin(), tracks.end(), [&](const SourceTrackInfo& track) {
        return avformat_index_get_entries_count(format->streams[track.streamIndex]) == 0;
    });
}

} // namespace

std::shared_ptr<const SourceInfo> probeSource(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    AVFormatContext* raw = nullptr;
    const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        if (ff::meansUnreadableData(rc) && formatIsKnown(path))
            throw MediaError(ff::damagedOrIncompleteText(name));
        throw MediaError(ff::sourceErrorText(name, "opened", rc));
    }
    ff::InputFormat format(raw);
    ff::check(avformat_find_stream_info(format.get(), nullptr), name, "read");

    auto info = std::make_shared<SourceInfo>();
    info->path = path;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info->duration = MediaTime(format->duration, AV_TIME_BASE);
    else
        info->duration = MediaTime::zero();

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        SourceTrackInfo track;
        track.streamIndex = static_cast<int>(i);
        track.trackID = static_cast<int32_t>(i) + 1;
        track.type = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
        track.timeRange = streamTimeRange(stream, format.get());
        track.decodable = avcodec_find_decoder(par->codec_id) != nullptr;
        if (track.type == MediaType::Video) {
            track.pixelSize = {static_cast<double>(par->width), static_cast<double>(par->height)};
            track.naturalSize = displaySize(format.get(), stream);
            track.preferredTransform = displayTransform(stream, track.naturalSize);
            track.nominalFrameRate = frameRate(stream);
        } else {
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        info->tracks.push_back(track);
    }
    if (movieIndexIsLost(format.get(), info->tracks))
        throw MediaError(ff::damagedOrIncompleteText(name));
    info->readable = !info->tracks.empty();
    for (const auto& track : info->tracks)
        info->playable = info->playable || track.decodable;
    return info;
}

std::shared_ptr<Asset> Asset::make(std::filesystem::path url)
{
    return std::shared_ptr<Asset>(new Asset(std::move(url)));
}

QCoro::Task<std::shared_ptr<const SourceInfo>> Asset::probed()
{
    auto self = shared_from_this();  // keeps the asset alive while suspended
    if (!info_ && !probeError_) {
        try {
            // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
            auto probing = onWorkerThread("asset-probe", [path = url_] { return probeSource(path); });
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
