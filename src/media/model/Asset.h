#pragma once

#include "media/model/Geometry.h"
#include "media/model/MediaTime.h"
#include "base/Error.h"

#include <QCoro/QCoroTask>

#include <exception>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace korvani {

enum class MediaType { Video, Audio };

// "vide" or "soun", the media type identifiers of the diagnostic lines.
const char* mediaTypeIdentifier(MediaType type);

// A failure of the media layer (opening, decoding, writing).
class MediaError : public Error {
public:
    using Error::Error;
};

// What probing one stream of a source file tells.
struct SourceTrackInfo {
    int streamIndex = -1;
    MediaType type = MediaType::Video;
    int32_t trackID = 0;
    TimeRange timeRange;              // on the file's timeline: from the stream's start for its length
    Size pixelSize;                   // stored picture size (video)
    Size naturalSize;                 // display size: the stored size with the pixel aspect ratio (video)
    AffineTransform preferredTransform;  // display orientation (video)
    float nominalFrameRate = 0;       // frames per second (video)
    int sampleRate = 0;               // audio
    int channels = 0;                 // audio
    bool decodable = false;
};

struct SourceInfo {
    std::filesystem::path path;
    MediaTime duration;
    bool readable = false;
    bool playable = false;
    std::vector<SourceTrackInfo> tracks;
};

// Opens and probes a file; throws MediaError when it is no media file.
std::shared_ptr<const SourceInfo> probeSource(const std::filesystem::path& path);

// One track of a source file. Copies are cheap and share the probed source.
class AssetTrack {
public:
    AssetTrack(std::shared_ptr<const SourceInfo> source, size_t index) : source_(std::move(source)), index_(index) {}

    const SourceTrackInfo& info() const { return source_->tracks[index_]; }
    const std::filesystem::path& path() const { return source_->path; }
    MediaType mediaType() const { return info().type; }
    int32_t trackID() const { return info().trackID; }
    int streamIndex() const { return info().streamIndex; }
    TimeRange timeRange() const { return info().timeRange; }

    // Asynchronous loads, resuming on the caller's thread.
    QCoro::Task<Size> loadNaturalSize() const;
    QCoro::Task<AffineTransform> loadPreferredTransform() const;
    QCoro::Task<float> loadNominalFrameRate() const;

private:
    std::shared_ptr<const SourceInfo> source_;
    size_t index_;
};

// A source movie file. The file is probed once, on a worker thread, on the first load;
// every load resumes on the thread that awaited it (the main thread in the program).
class Asset : public std::enable_shared_from_this<Asset> {
public:
    static std::shared_ptr<Asset> make(std::filesystem::path url);

    const std::filesystem::path& url() const { return url_; }

    QCoro::Task<std::vector<AssetTrack>> loadTracks(MediaType type);
    QCoro::Task<MediaTime> loadDuration();
    QCoro::Task<bool> loadIsReadable();
    QCoro::Task<bool> loadIsPlayable();

private:
    explicit Asset(std::filesystem::path url) : url_(std::move(url)) {}
    QCoro::Task<std::shared_ptr<const SourceInfo>> probed();

    std::filesystem::path url_;
    std::shared_ptr<const SourceInfo> info_;  // the first probe's result; owner thread only
    std::exception_ptr probeError_;           // or its failure
};

} // namespace korvani
