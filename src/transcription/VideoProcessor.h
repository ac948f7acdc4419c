#pragma once

#include "base/Error.h"
#include "base/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <string>

namespace korvani {

// Extracts the sound of a video into a temporary M4A file. Bound to the main thread.
class VideoProcessor {
public:
    class ProcessingError : public Error {
    public:
        enum class Kind { exportFailed, noAudioTrack };
        static ProcessingError exportFailed(const std::string& reason);
        static ProcessingError noAudioTrack();
        Kind kind() const { return kind_; }

    private:
        ProcessingError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
        Kind kind_;
    };

    struct ExtractedAudio {
        std::filesystem::path url;
        double duration = 0;
    };

    // `onProgress` is always called later on the main thread; 1.0 is the last value it gets.
    // Throws CancellationError when `task` is cancelled during the export.
    QCoro::Task<ExtractedAudio> extractAudio(std::filesystem::path from, std::function<void(double)> onProgress,
                                             TaskHandle task);
};

} // namespace korvani
