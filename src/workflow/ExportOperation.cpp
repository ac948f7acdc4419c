/*
 * Exports what the current preview bundle describes. exportVideo() asks for a destination, copies
 * the bundle's inputs, drops the preview and starts the coroutine with a new task handle.
 * runExport() owns its inputs by value and reports progress, status and failure through
 * EditorState, while Operation keeps the busy flag and the run number.
 */
#include "ExportOperation.h"

#include "ScopeExit.h"
#include "composition/VideoEditor.h"

namespace korvani {

ExportOperation::ExportOperation(EditorState& state, std::shared_ptr<FilePanels> filePanels, VideoEditor& videoEditor,
                                 Clock now)
    : Operation(state, std::move(now)), filePanels_(std::move(filePanels)), videoEditor_(videoEditor)
{
}

void ExportOperation::exportVideo()
{
    if (!state_.previewBundle())
        return;
    std::optional<std::filesystem::path> destination = filePanels_->chooseExportDestination();
    if (!destination)
        return;
    // What was previewed is what is exported.
    const VideoEditor::ExportBundle& bundle = *state_.previewBundle();
    // These copies must come before dropPreview(), which empties the optional that `bundle` refers
    // into.
    std::filesystem::path source = bundle.videoURL;
    std::vector<SpeechSegment> words = bundle.segments;
    SubtitleSettings style = bundle.subtitleSettings;
    state_.dropPreview();
    runExport(std::move(source), std::move(words), std::move(style), std::move(*destination), newTask());
}

QCoro::Task<> ExportOperation::runExport(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                                         SubtitleSettings subtitleSettings, std::filesystem::path outputURL,
                                         TaskHandle task)
{
    const Run counted(*this);
    // A callback holding run 1 is ignored once finish() lowers the busy flag, and still ignored
    // when run 2 raises it again.
    const unsigned run = begin();
    state_.setOverallProgress(0);
    announceStart(QStringLiteral("Preparing export…"));
    // Declared after `counted`, so it is destroyed first: the busy flag falls before ended() can
    // be emitted.
    ScopeExit cleanup([this] { finish(); });

    try {
        // Progress posted before the export ended must not reach a finished run.
        auto writing = videoEditor_.exportVideo(
            std::move(videoURL), std::move(segments), std::move(subtitleSettings), std::move(outputURL),
            [this, run](double p) { if (isCurrent(run)) state_.setOverallProgress(p); }, task);
        co_await std::move(writing);
        state_.setOverallProgress(1.0);
        state_.setStatusText(QStringLiteral("Export complete"));
    } catch (const std::exception&) {
        state_.showOperationEnd(std::current_exception(), QStringLiteral("Export cancelled"),
                                QStringLiteral("Export failed"));
        state_.setOverallProgress(0);
    }
}

} // namespace korvani
