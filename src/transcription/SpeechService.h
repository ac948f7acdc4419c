#pragma once

#include "SpeechAuthorization.h"
#include "SpeechSegment.h"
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

// Asks for recognition permission and turns an audio file into timed words.
// Bound to the main thread.
class SpeechService {
public:
    class SpeechError : public Error {
    public:
        enum class Kind { recognizerUnavailable, permissionDenied, permissionRestricted };
        static SpeechError recognizerUnavailable(const std::string& localeIdentifier);
        static SpeechError permissionDenied();
        static SpeechError permissionRestricted();
        Kind kind() const { return kind_; }

    private:
        SpeechError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
        Kind kind_;
    };

    // Seconds on a monotonic clock; the progress estimate reads it.
    using Clock = std::function<double()>;

    // The authorisation answers "authorised" and the clock is the steady clock unless others are given.
    SpeechService();
    explicit SpeechService(std::shared_ptr<SpeechAuthorization> authorization, Clock clock = {});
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
};

} // namespace korvani
