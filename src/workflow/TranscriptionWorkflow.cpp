/*
 * Picks a video and turns its speech into words, with the view object holding all the state.
 * openFilePicker() and transcribe() do nothing while any operation is active. The run's handle is
 * kept in transcriptionTask_ for stopTranscription() to cancel, and a shared flag tells late
 * progress callbacks that the run has ended.
 */
#include "ContentView.h"
#include "ScopeExit.h"
#include "base/OwnedFile.h"

#include <memory>
#include <system_error>

namespace korvani {

namespace {

std::string wordCountStatus(size_t count)
{
    return "Transcribed — " + std::to_string(count) + " word" + (count == 1 ? "" : "s");
}

} // namespace

void ContentView::openFilePicker()
{
    if (isAnyActive())
        return;
    std::optional<std::filesystem::path> chosen = dependencies_.filePanels->chooseVideo();
    if (!chosen)
        return;
    setSelectedURL(std::move(chosen));
    setWords({}, {});
    dropPreview();
    setErrorMessage(std::nullopt);
    setOverallProgress(0);
    setStatusText(QStringLiteral("Ready"));
}

void ContentView::transcribe()
{
    if (isAnyActive())
        return;
    // Copies of a handle share their cancellation state, so cancelling the member also reaches the
    // copy that the coroutine holds.
    TaskHandle handle;
    transcriptionTask_ = handle;  // kept before the run starts: a run that ends at once clears it
    runTranscription(handle);
}

void ContentView::stopTranscription()
{
    if (transcriptionTask_)
        transcriptionTask_->cancel();
    // Emptied at once, although the run may still be on its way out; it ends through its own copy
    // of the handle.
    transcriptionTask_.reset();
}

QCoro::Task<> ContentView::runTranscription(TaskHandle task)
{
    const RunningOperation counted(*this);
    if (!selectedURL_) {
        setErrorMessage("Please select a video file first.");
        co_return;
    }
    const std::filesystem::path source = *selectedURL_;

    setIsProcessing(true);
    setOverallProgress(0);
    setWords({}, {});
    dropPreview();
    setErrorMessage(std::nullopt);
    markStart();
    setStatusText(QStringLiteral("Requesting permission…"));

    // Progress that the services posted before they ended must not reach a finished run.
    auto running = std::make_shared<bool>(true);
    // The flag is shared with the progress callbacks, so one that outlives the coroutine frame
    // still reads a valid value. It is cleared first, before the rest of the state is reset.
    ScopeExit cleanup([this, running] {
        *running = false;
        setIsProcessing(false);
        transcriptionTask_.reset();
    });

    try {
        auto permission = speechService_.requestPermission();
        co_await std::move(permission);

        setStatusText(QStringLiteral("Extracting audio…"));
        // The recogniser's model loads while the sound is extracted; it is given back when the run ends.
        const auto recognizerWarmUp = speechService_.warmUp(selectedLanguage_.locale());
        // Extraction fills the first 30 % of the bar: p = 0.5 shows 0.15.
        auto extraction = videoProcessor_.extractAudio(
            source, [this, running](double p) { if (*running) setOverallProgress(p * 0.3); }, task);
        const VideoProcessor::ExtractedAudio audio = co_await std::move(extraction);

        // The run owns the audio file: it goes on every path out of the recognition.
        const OwnedFile audioFile(audio.url);
        setOverallProgress(0.3);
        setStatusText(QStringLiteral("Transcribing speech…"));
        // Recognition continues from there: p = 0.5 shows 0.3 + 0.35 = 0.65, and p = 1 completes
        // the bar.
        auto recognition = speechService_.transcribe(
            audio.url, audio.duration, selectedLanguage_.locale(),
            [this, running](double p) { if (*running) setOverallProgress(0.3 + p * 0.7); }, task);
        std::vector<SpeechSegment> words = co_await std::move(recognition);

        setOverallProgress(1.0);
        const size_t count = words.size();
        // The index of each word goes along with the words: three words give {0, 1, 2}, none gives
        // an empty set.
        std::set<int> all;
        for (int i = 0; i < int(count); ++i)
            all.insert(i);
        setWords(std::move(words), std::move(all));
        if (count == 0) {
            setStatusText(QStringLiteral("No speech detected"));
            setErrorMessage("No speech was detected in the video.");
        } else {
            setStatusText(QString::fromStdString(wordCountStatus(count)));
        }
    } catch (const std::exception&) {
        // Errors end here instead of leaving the coroutine, whose task transcribe() does not
        // await.
        showOperationEnd(std::current_exception(), QStringLiteral("Cancelled"), QStringLiteral("Failed"));
    }
}

} // namespace korvani
