#pragma once

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/model/VideoComposition.h"
#include "base/Error.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvani {

class Asset;

// Writes a composition (or a whole asset) to a file on worker threads.
// "HighestQuality": H.264 High (libx264, CRF 18, preset medium, yuv420p) and AAC 192 kb/s
// stereo at 44.1 or 48 kHz, in MPEG-4 or QuickTime with the index at the front; without a
// video composition the first video track is drawn upright at its own size and rate.
// "AppleM4A": the sound alone as AAC in an MPEG-4 audio file.
// The file is written in a private folder beside the output URL and takes that name only when
// the export completes; a failed or cancelled export removes it, and a file that was at the
// output URL stays as it was.
class ExportSession {
public:
    enum class Status { unknown = 0, waiting = 1, exporting = 2, completed = 3, failed = 4, cancelled = 5 };

    static constexpr const char* presetAppleM4A = "AppleM4A";
    static constexpr const char* presetHighestQuality = "HighestQuality";
    // File types by MIME type.
    static constexpr const char* fileTypeMPEG4 = "video/mp4";
    static constexpr const char* fileTypeAppleM4A = "audio/mp4";
    static constexpr const char* fileTypeQuickTime = "video/quicktime";

    // nullptr when the preset cannot serve the input (AppleM4A without sound, an unknown preset).
    // The asset form exports all of the asset's tracks over its whole length; it probes the file.
    static std::shared_ptr<ExportSession> make(std::shared_ptr<const Composition> composition, const std::string& preset);
    static std::shared_ptr<ExportSession> make(const std::shared_ptr<Asset>& asset, const std::string& preset);
    // A running export is cancelled and waited for: when this returns, its threads have ended,
    // its completion has been called and the file it was writing is gone.
    ~ExportSession();
    ExportSession(const ExportSession&) = delete;
    ExportSession& operator=(const ExportSession&) = delete;

    std::vector<std::string> supportedFileTypes() const;

    // Set before exportAsynchronously(), which takes a copy.
    std::filesystem::path outputURL;
    std::string outputFileType;  // one of supportedFileTypes()
    // Only what lies in the range is written; the file's times start at 0.
    std::optional<TimeRange> timeRange;
    std::optional<AudioMix> audioMix;
    std::optional<VideoComposition> videoComposition;

    // Called from the worker thread with each new progress value 0…1, until the export ends.
    void setProgressHandler(std::function<void(float)> handler);
    float progress() const;

    // Starts the export on worker threads and returns at once; `completion` is called exactly
    // once, on a worker thread, after the file is closed and the encoding threads have ended.
    // It must not own the session, whose destruction waits for that thread.
    void exportAsynchronously(std::function<void()> completion);
    // Safe from any thread; a running export ends within a frame or two with Status::cancelled.
    void cancelExport();

    Status status() const;
    // The failure, when status() is failed; may be absent.
    std::optional<Error> error() const;

private:
    ExportSession();
    struct Impl;
    std::unique_ptr<Impl> impl_;  // used by the worker threads of a running export
    std::jthread worker_;         // runs the export; joined by the destructor
};

} // namespace korvani
