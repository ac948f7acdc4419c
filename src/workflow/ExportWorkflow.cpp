/*
 * Runs the export from the view's own members. exportVideo() goes ahead only when nothing is
 * active and a preview exists, then hands copies of the bundle's inputs to the runExport()
 * coroutine. Stopping cancels through the stored handle, and the coroutine's cleanup resets the
 * exporting state on success, failure and cancellation alike.
 */
#include "ContentView.h"
#include "ScopeExit.h"

namespace korvani {

void ContentView::exportVideo()
{
    if (isAnyActive() || !previewBundle_)
        return;
    std::optional<std::filesystem::path> destination = dependencies_.filePanels->chooseExportDestination();
    if (!destination)
        return;
    // What was previewed is what is exported.
    std::filesystem::path source = previewBundle_->videoURL;
    std::vector<SpeechSegment> words = previewBundle_->segments;
    SubtitleSettings style = previewBundle_->subtitleSettings;
    dropPreview();
    TaskHandle handle;
    // Stored before the call because the coroutine starts running at once: if it also ended at
    // once, a later assignment would bring back a handle its cleanup had cleared.
    exportTask_ = handle;
    runExport(std::move(source), std::move(words), std::move(style), std::move(*destination), handle);
}

void ContentView::stopExport()
{
    if (exportTask_)
        exportTask_->cancel();
    // The handle goes now, but the exporting flag stays up until runExport() unwinds.
    exportTask_.reset();
}

void ContentView::stopFromExportCard()
{
    if (isBuildingPreview_)
        stopBuildPreview();
    else
        stopExport();
}

QCoro::Task<> ContentView::runExport(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                                     SubtitleSettings subtitleSettings, std::filesystem::path outputURL,
                                     TaskHandle task)
{
    const RunningOperation counted(*this);
    setIsExporting(true);
    setOverallProgress(0);
    setErrorMessage(std::nullopt);
    markStart();
    setStatusText(QStringLiteral("Preparing export…"));
    // Progress posted before the export ended must not reach a finished run.
    auto running = std::make_shared<bool>(true);
    // The flag is shared with the progress callback, so it can still be read after the coroutine
    // frame is gone. Each run has its own, so a later run cannot revive an old callback.
    ScopeExit cleanup([this, running] {
        *running = false;
        setIsExporting(false);
        exportTask_.reset();
    });

    try {
        auto writing = videoEditor_.exportVideo(
            std::move(videoURL), std::move(segments), std::move(subtitleSettings), std::move(outputURL),
            [this, running](double p) { if (*running) setOverallProgress(p); }, task);
        co_await std::move(writing);
        setOverallProgress(1.0);
        setStatusText(QStringLiteral("Export complete"));
    } catch (const std::exception&) {
        showOperationEnd(std::current_exception(), QStringLiteral("Export cancelled"), QStringLiteral("Export failed"));
        setOverallProgress(0);
    }
}

} // namespace korvani
