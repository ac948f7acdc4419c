#pragma once

#include "SpeechAuthorization.h"
#include "SpeechSegment.h"
#include "base/CompletionContext.h"
#include "base/Error.h"
#include "base/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvani {

class DecoderReservation;

// Kinds of SpeechService::SpeechError.
enum class SpeechErrorKind { recognizerUnavailable, permissionDenied, permissionRestricted };

// Asks for recognition permission and turns an audio file into timed words.
// Bound to the main thread.
class SpeechService {
public:
    class SpeechError : public KindedError<SpeechErrorKind> {
    public:
        static SpeechError recognizerUnavailable(const std::string& localeIdentifier);
        static SpeechError permissionDenied();
        static SpeechError permissionRestricted();

    private:
        using KindedError::KindedError;
    };

    // Seconds on a monotonic clock; the progress estimate reads it.
    using Clock = std::function<double()>;

    // The authorisation answers "authorised" and the clock is the steady clock unless others are
    // given; the calls' completions are dropped once `owner` is gone.
    explicit SpeechService(QObject* owner = nullptr);
    explicit SpeechService(std::shared_ptr<SpeechAuthorization> authorization, Clock clock = {},
                           QObject* owner = nullptr);
    ~SpeechService();

    QCoro::Task<> requestPermission();

    // Starts loading the recogniser of a locale, so that a transcribe call soon after finds it
    // ready; it stays loaded while the returned value lives. None when the locale has no model.
    std::shared_ptr<DecoderReservation> warmUp(const std::string& localeIdentifier);

    // `onProgress` is always called later on the main thread; 1.0 is the last value it gets.
    // Fails with recognizerUnavailable or with the recogniser's own error (also when `task` is cancelled).
    QCoro::Task<std::vector<SpeechSegment>> transcribe(std::filesystem::path audioURL, double audioDuration,
                                                       std::string localeIdentifier,
                                                       std::function<void(double)> onProgress,
                                                       TaskHandle task);

private:
    std::shared_ptr<SpeechAuthorization> authorization_;
    Clock clock_;
    CompletionContext context_;
};

} // namespace korvani
