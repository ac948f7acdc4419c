/*
 * Offers speech transcription as coroutines: asking permission, preloading a model, and turning a
 * file into timed words. Recognition runs on its own thread while a timer posts estimated progress
 * to the main thread. A shared Call ties these to the cancellation: its decided flag silences
 * estimates once the outcome is known, and its mutex guards the running task. The coroutine
 * suspends until the result handler resumes or fails it; its locals then wait for the recognition
 * to end and stop the timer.
 */
#include "SpeechService.h"

#include "base/Continuation.h"
#include "PocketSphinxDecoder.h"
#include "SpeechRecognizer.h"
#include "base/MainThread.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace korvani {

namespace {

// What one transcribe call shares between the main thread, the result handler and the
// cancellation handler.
struct Call {
    Call(QObject* context, std::function<void(double)> onProgress) : context(context), onProgress(std::move(onProgress)) {}

    const QPointer<QObject> context;               // what the progress posts go through
    const std::function<void(double)> onProgress;  // called on the main thread only
    std::atomic<bool> decided{false};              // set once by the result handler

    // Delivers an estimate later on the main thread, unless the call has been decided by then.
    static void postEstimate(const std::shared_ptr<Call>& call, double value)
    {
        // decided is tested when the post runs, not when it is made, so an estimate already queued
        // cannot arrive after the final 1.0.
        postToMain(call->context, [call, value] {
            if (!call->decided)
                call->onProgress(value);
        });
    }

    // The recognition task, once started, and whether a cancellation came first.
    void start(std::shared_ptr<SpeechRecognitionTask> started)
    {
        bool cancelNow;
        {
            // The flag is read under the same lock that stores the task, so a cancel() from
            // another thread either finds the task or is seen here; none falls in between.
            std::lock_guard lock(mutex);
            recognition = std::move(started);
            cancelNow = cancelRequested;
        }
        if (cancelNow)
            cancel();
    }
    void cancel()
    {
        // The copy keeps the task alive while it is cancelled outside the lock, even if finish()
        // drops the member meanwhile.
        std::shared_ptr<SpeechRecognitionTask> running;
        {
            std::lock_guard lock(mutex);
            cancelRequested = true;
            running = recognition;
        }
        if (running)
            running->cancel();
    }

    // Waits for the recognition's thread to end; the call is over.
    void finish()
    {
        // Declared before the lock, so it is destroyed after the mutex is released: the task's
        // destructor joins its thread, and a cancel() need not wait for that.
        std::shared_ptr<SpeechRecognitionTask> ended;
        std::lock_guard lock(mutex);
        ended.swap(recognition);
    }

private:
    std::mutex mutex;
    std::shared_ptr<SpeechRecognitionTask> recognition;  // guarded by mutex
    bool cancelRequested = false;                        // guarded by mutex
};

// Posts the estimated progress every 250 ms on the main thread while it lives; the first value
// at once.
class ProgressTicker {
public:
    // start_ is initialised from clock_, so clock_ must stay declared before it.
    ProgressTicker(std::shared_ptr<Call> call, double estimate, SpeechService::Clock clock)
        : call_(std::move(call)), estimate_(estimate), clock_(std::move(clock)), start_(clock_())
    {
        timer_.setInterval(std::chrono::milliseconds(250));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        tick();
        timer_.start();
    }

private:
    void tick()
    {
        const double elapsed = clock_() - start_;
        // Climbs ever more slowly and stops at 0.95, leaving 1.0 to the result handler. With an
        // estimate of 12 s, 12 s elapsed gives 1 - e^-1.5, about 0.78, and the cap is reached near
        // 24 s.
        Call::postEstimate(call_, std::min(1 - std::exp(-elapsed / estimate_ * 1.5), 0.95));
    }

    std::shared_ptr<Call> call_;
    double estimate_;
    SpeechService::Clock clock_;
    double start_;
    QTimer timer_;
};

// A monotonic clock, so that a change of the system time cannot move the progress.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

SpeechService::SpeechError SpeechService::SpeechError::recognizerUnavailable(const std::string& localeIdentifier)
{
    return {Kind::recognizerUnavailable, "Speech recognizer is not available for '" + localeIdentifier + "'."};
}

SpeechService::SpeechError SpeechService::SpeechError::permissionDenied()
{
    return {Kind::permissionDenied, "Speech recognition permission was denied. Enable it in System Settings \u203A Privacy."};
}

SpeechService::SpeechError SpeechService::SpeechError::permissionRestricted()
{
    return {Kind::permissionRestricted, "Speech recognition is restricted on this device."};
}

SpeechService::SpeechService(QObject* owner) : SpeechService(std::make_shared<SpeechAuthorization>(), {}, owner) {}

// An empty clock selects steadySeconds; a supplied one must count in seconds.
SpeechService::SpeechService(std::shared_ptr<SpeechAuthorization> authorization, Clock clock, QObject* owner)
    : authorization_(std::move(authorization)), clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      context_(owner)
{
}

SpeechService::~SpeechService() = default;

QCoro::Task<> SpeechService::requestPermission()
{
    using Status = SpeechAuthorization::Status;
    Continuation<Status> answer(context_.get());
    authorization_->requestAuthorization([answer](Status status) mutable { answer.resume(status); });
    switch (co_await answer) {
    case Status::denied:
        throw SpeechError::permissionDenied();
    case Status::restricted:
        throw SpeechError::permissionRestricted();
    case Status::authorized:
        co_return;
    // notDetermined counts as a refusal too: only authorized returns without throwing.
    default:
        throw SpeechError::permissionDenied();
    }
}

std::shared_ptr<DecoderReservation> SpeechService::warmUp(const std::string& localeIdentifier)
{
    const auto recognizer = SpeechRecognizer::make(localeIdentifier);
    if (!recognizer)
        return nullptr;
    return recognizer->prepare();
}

QCoro::Task<std::vector<SpeechSegment>> SpeechService::transcribe(std::filesystem::path audioURL, double audioDuration,
                                                                  std::string localeIdentifier,
                                                                  std::function<void(double)> onProgress,
                                                                  TaskHandle task)
{
    const auto recognizer = SpeechRecognizer::make(localeIdentifier);
    if (!recognizer || !recognizer->isAvailable())
        throw SpeechError::recognizerUnavailable(localeIdentifier);

    // Assumes 1.2 s of work per second of audio and at least 5 s of audio: a 2 s clip gives 6 s,
    // and a zero duration cannot lead to a division by zero.
    const double estimate = std::max(audioDuration, 5.0) * 1.2;
    const auto call = std::make_shared<Call>(context_.get(), std::move(onProgress));
    const ProgressTicker ticker(call, estimate, clock_);

    Continuation<std::vector<SpeechSegment>> done(context_.get());
    // Runs on every way out of the coroutine from here on, an exception included, so that the call
    // does not keep its task past the end.
    struct Finish {
        std::shared_ptr<Call> call;
        ~Finish() { call->finish(); }
    } const finish{call};
    // Registered before the task exists; a cancellation in between is remembered in
    // cancelRequested and applied by start().
    const auto cancellation = task.onCancel([call] { call->cancel(); });
    auto handler = [call, done](std::optional<SpeechRecognitionResult> result, std::exception_ptr error) mutable {
        if (error) {
            if (!call->decided.exchange(true))
                done.fail(error);
            return;
        }
        if (!result || !result->isFinal || call->decided.exchange(true))
            return;
        // Posted directly, since postEstimate would drop it now that decided is set.
        postToMain(call->context, [call] { call->onProgress(1.0); });
        std::vector<SpeechSegment> words;
        words.reserve(result->segments.size());
        for (const auto& segment : result->segments)
            words.push_back({segment.substring, segment.timestamp, segment.timestamp + segment.duration});
        done.resume(std::move(words));
    };
    call->start(recognizer->recognitionTask(audioURL, std::move(handler)));
    co_return co_await done;
}

} // namespace korvani
