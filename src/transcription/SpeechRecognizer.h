#pragma once

#include "base/Error.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvani {

class DecoderPool;
class DecoderReservation;

// One recognised word: its text and where it lies, in seconds from the start of the audio.
struct TranscriptionSegment {
    std::string substring;
    double timestamp = 0;
    double duration = 0;
};

// What a recognition task reports: the segments of its best transcription, in spoken order.
struct SpeechRecognitionResult {
    bool isFinal = false;
    std::vector<TranscriptionSegment> segments;
};

// One running recognition of a whole file. It ends by calling its handler once, on a thread
// of its own, with either an error or the final result.
class SpeechRecognitionTask {
public:
    using ResultHandler = std::function<void(std::optional<SpeechRecognitionResult>, std::exception_ptr)>;

    SpeechRecognitionTask(std::shared_ptr<DecoderPool> decoders, std::filesystem::path audioURL, ResultHandler handler);
    // Cancels and waits for the task's threads; called on the task's own thread (its handler
    // dropped the last reference), it leaves the ending thread to the main thread to join.
    ~SpeechRecognitionTask();
    SpeechRecognitionTask(const SpeechRecognitionTask&) = delete;
    SpeechRecognitionTask& operator=(const SpeechRecognitionTask&) = delete;

    // The recognition stops soon after and the handler gets RecognitionError::cancelled().
    // Safe from any thread.
    void cancel();

private:
    void run(std::shared_ptr<DecoderPool> decoders, std::filesystem::path audioURL, ResultHandler handler);

    std::atomic<bool> cancelled_{false};  // set by any thread, read by the recognition threads
    std::jthread thread_;                 // owned by the thread that made the task
};

// Kinds of SpeechRecognizer::RecognitionError.
enum class RecognitionErrorKind { cancelled, unreadableAudio, modelUnavailable };

// The on-device recogniser of one locale.
class SpeechRecognizer {
public:
    class RecognitionError : public KindedError<RecognitionErrorKind> {
    public:
        static RecognitionError cancelled();
        static RecognitionError unreadableAudio(const std::string& reason);
        static RecognitionError modelUnavailable(const std::string& localeIdentifier);

    private:
        using KindedError::KindedError;
    };

    // None when no model is installed for the locale.
    static std::shared_ptr<SpeechRecognizer> make(const std::string& localeIdentifier);

    // False when the locale's model has gone missing since the recogniser was made.
    bool isAvailable() const;

    // Starts loading the model now, for a recognition soon after, and keeps it loaded while the
    // reservation lives.
    std::unique_ptr<DecoderReservation> prepare() const;

    // Starts recognising the whole file at once; partial results are never reported.
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::filesystem::path audioURL,
                                                           SpeechRecognitionTask::ResultHandler handler) const;

    explicit SpeechRecognizer(std::shared_ptr<DecoderPool> decoders) : decoders_(std::move(decoders)) {}

private:
    std::shared_ptr<DecoderPool> decoders_;
};

} // namespace korvani
