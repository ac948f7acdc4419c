#pragma once

#include "AudioMix.h"
#include "Composition.h"
#include "VideoComposition.h"
#include "base/Error.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvani {

class Asset;

// Writes a composition (or a whole asset) to a file on worker threads.
class ExportSession {
public:
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    static constexpr const char* presetAppleM4A = "AppleM4A";
    static constexpr const char* presetHighestQuality = "HighestQuality";
    // File types by MIME type.
    static constexpr const char* fileTypeMPEG4 = "video/mp4";
    static constexpr const char* fileTypeAppleM4A = "audio/mp4";
    static constexpr const char* fileTypeQuickTime = "video/quicktime";

    // nullptr when the preset cannot serve the input. The asset form exports all of the asset's tracks.
    static std::shared_ptr<ExportSession> make(std::shared_ptr<const Composition> composition, const std::string& preset);
    static std::shared_ptr<ExportSession> make(const std::shared_ptr<Asset>& asset, const std::string& preset);
    ~ExportSession();

    std::vector<std::string> supportedFileTypes() const;

    // Set before exportAsynchronously().
    std::filesystem::path outputURL;
    std::string outputFileType;
    std::optional<TimeRange> timeRange;
    std::optional<AudioMix> audioMix;
    std::optional<VideoComposition> videoComposition;

    // Called from the worker thread with each new progress value 0…1, until the export ends.
    void setProgressHandler(std::function<void(float)> handler);
    float progress() const;

    // Starts the export on worker threads; `completion` is called exactly once, on a worker thread.
    void exportAsynchronously(std::function<void()> completion);
    // Safe from any thread; a running export ends with Status::cancelled.
    void cancelExport();

    Status status() const;
    // The failure, when status() is failed; may be absent.
    std::optional<Error> error() const;

private:
    ExportSession();
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with the worker threads of a running export
};

} // namespace korvani
