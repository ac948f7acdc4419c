#pragma once

#include "base/CompletionContext.h"
#include "base/Error.h"
#include "base/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <string>

namespace korvani {

// Kinds of VideoProcessor::ProcessingError.
enum class ProcessingErrorKind { exportFailed, noAudioTrack };

// Extracts the sound of a video into a temporary M4A file. Bound to the main thread.
class VideoProcessor {
public:
    // The calls' completions are dropped once `owner` is gone.
    explicit VideoProcessor(QObject* owner = nullptr) : context_(owner) {}

    class ProcessingError : public KindedError<ProcessingErrorKind> {
    public:
        static ProcessingError exportFailed(const std::string& reason);
        static ProcessingError noAudioTrack();

    private:
        using KindedError::KindedError;
    };

    struct ExtractedAudio {
        std::filesystem::path url;
        double duration = 0;
    };

    // `onProgress` is always called later on the main thread; 1.0 is the last value it gets.
    // Throws CancellationError when `task` is cancelled during the export.
    QCoro::Task<ExtractedAudio> extractAudio(std::filesystem::path from, std::function<void(double)> onProgress,
                                             TaskHandle task);

private:
    CompletionContext context_;
};

} // namespace korvani
