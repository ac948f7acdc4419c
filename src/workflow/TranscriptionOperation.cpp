/*
 * Takes a chosen video through permission, audio extraction and speech recognition, and writes
 * words, progress and status into the shared editor state. openFilePicker() resets that state for
 * a new file, and transcribe() starts the coroutine with a new task handle, which is also passed
 * to extraction and recognition. Each run gets a number from begin(), and its progress callbacks
 * do nothing once that number is no longer current.
 */
#include "TranscriptionOperation.h"

#include "ScopeExit.h"
#include "base/OwnedFile.h"
#include "transcription/SpeechService.h"
#include "transcription/VideoProcessor.h"


namespace korvani {

namespace {

std::string wordCountStatus(size_t count)
{
    // Only a count of one takes the singular: 1 gives "1 word", 0 gives "0 words".
    return "Transcribed — " + std::to_string(count) + " word" + (count == 1 ? "" : "s");
}

} // namespace

TranscriptionOperation::TranscriptionOperation(EditorState& state, std::shared_ptr<FilePanels> filePanels,
                                               VideoProcessor& videoProcessor, SpeechService& speechService, Clock now)
    : Operation(state, std::move(now)), filePanels_(std::move(filePanels)), videoProcessor_(videoProcessor),
      speechService_(speechService)
{
}

void TranscriptionOperation::openFilePicker()
{
    std::optional<std::filesystem::path> chosen = filePanels_->chooseVideo();
    if (!chosen)
        return;
    state_.setSelectedURL(std::move(chosen));
    state_.setWords({}, {});
    state_.dropPreview();
    state_.setErrorMessage(std::nullopt);
    state_.setOverallProgress(0);
    state_.setStatusText(QStringLiteral("Ready"));
}

void TranscriptionOperation::transcribe()
{
    runTranscription(newTask());
}

QCoro::Task<> TranscriptionOperation::runTranscription(TaskHandle task)
{
    const Run counted(*this);
    if (!state_.selectedURL()) {
        state_.setErrorMessage("Please select a video file first.");
        co_return;
    }
    // A copy, so the run keeps its file even if the selection changes while the coroutine is
    // suspended.
    const std::filesystem::path source = *state_.selectedURL();

    const unsigned run = begin();
    state_.setOverallProgress(0);
    state_.setWords({}, {});
    state_.dropPreview();
    announceStart(QStringLiteral("Requesting permission…"));
    // Set up before the first co_await, so finish() runs on success, failure and cancellation
    // alike.
    ScopeExit cleanup([this] { finish(); });
    // Progress that the services posted before they ended must not reach a finished run.
    const auto progress = [this, run](double from, double span) {
        // Maps a stage's progress onto its share of the whole: 0.5 gives 0 + 0.5 × 0.3 = 0.15
        // during extraction and 0.3 + 0.5 × 0.7 = 0.65 during recognition.
        return [this, run, from, span](double p) {
            if (isCurrent(run))
                state_.setOverallProgress(from + p * span);
        };
    };

    try {
        auto permission = speechService_.requestPermission();
        co_await std::move(permission);

        state_.setStatusText(QStringLiteral("Extracting audio…"));
        // The recogniser's model loads while the sound is extracted; it is given back when the run ends.
        const auto recognizerWarmUp = speechService_.warmUp(state_.selectedLanguage().locale());
        auto extraction = videoProcessor_.extractAudio(source, progress(0, 0.3), task);
        const VideoProcessor::ExtractedAudio audio = co_await std::move(extraction);

        // The run owns the audio file: it goes on every path out of the recognition.
        const OwnedFile audioFile(audio.url);
        state_.setOverallProgress(0.3);
        state_.setStatusText(QStringLiteral("Transcribing speech…"));
        auto recognition = speechService_.transcribe(audio.url, audio.duration, state_.selectedLanguage().locale(),
                                                     progress(0.3, 0.7), task);
        std::vector<SpeechSegment> words = co_await std::move(recognition);

        state_.setOverallProgress(1.0);
        // Taken before the words are moved away, because the status below still needs it.
        const size_t count = words.size();
        std::set<int> all;
        for (int i = 0; i < int(count); ++i)
            all.insert(i);
        state_.setWords(std::move(words), std::move(all));
        if (count == 0) {
            state_.setStatusText(QStringLiteral("No speech detected"));
            state_.setErrorMessage("No speech was detected in the video.");
        } else {
            state_.setStatusText(QString::fromStdString(wordCountStatus(count)));
        }
    } catch (const std::exception&) {
        // The locals of the try block are already destroyed here, so the audio file's owner is
        // gone before the end is shown; cleanup, declared outside, runs afterwards.
        state_.showOperationEnd(std::current_exception(), QStringLiteral("Cancelled"), QStringLiteral("Failed"));
    }
}

} // namespace korvani
