#include "ContentView.h"
#include "ScopeExit.h"
#include "base/Continuation.h"

namespace korvani {


void ContentView::preview()
{
    if (isAnyActive())
        return;
    TaskHandle handle;
    buildPreviewTask_ = handle;
    runBuildPreview(handle);
}

void ContentView::stopBuildPreview()
{
    if (buildPreviewTask_)
        buildPreviewTask_->cancel();
    buildPreviewTask_.reset();
}

QCoro::Task<> ContentView::runBuildPreview(TaskHandle task)
{
    const RunningOperation counted(*this);
    if (!selectedURL_)
        co_return;
    std::vector<SpeechSegment> words = selectedSegments();
    if (words.empty()) {
        setErrorMessage("Select at least one word before previewing.");
        co_return;
    }
    const std::filesystem::path source = *selectedURL_;

    dropPreview();
    setIsBuildingPreview(true);
    setOverallProgress(0);
    setErrorMessage(std::nullopt);
    markStart();
    setStatusText(QStringLiteral("Building preview…"));
    ScopeExit cleanup([this] {
        setIsBuildingPreview(false);
        buildPreviewTask_.reset();
    });

    try {
        auto build = videoEditor_.buildBundle(source, std::move(words), subtitleSettings_);
        VideoEditor::ExportBundle bundle = co_await std::move(build);
        // A stop while the bundle was built cancels the build; once it is there, the build goes on.
        task.checkCancellation();
        setPreviewBundle(std::move(bundle));
    } catch (const std::exception&) {
        showOperationEnd(std::current_exception(), QStringLiteral("Cancelled"), QStringLiteral("Preview failed"));
        co_return;
    }

    const std::shared_ptr<PlayerItem> item = previewBundle_->previewPlayerItem;
    const MediaTime preroll = previewBundle_->prerollDuration;
    std::unique_ptr<Player, DeleteLater> created(new Player(item));
    created->actionAtItemEnd = Player::ActionAtItemEnd::none;
    // The loop: every end of play starts the next pass at the end of the pre-roll.
    item->addDidPlayToEndHandler([player = QPointer<Player>(created.get()), preroll] {
        if (!player)
            return;
        player->seek(preroll, [player](bool) {
            if (player)
                player->play();
        });
    });
    // The preview card's close button may drop the player while the build waits; its pending
    // requests still complete (with false) once it is gone, and until then it stays paused.
    const QPointer<Player> player = created.get();
    setPreviewPlayer(std::move(created));
    const auto kept = [this, player] { return player && previewPlayer_.get() == player; };

    // Status wait: the observation delivers the current status at once, so the wait may be over
    // before it is registered; a later change is ignored.
    Continuation<> statusKnown;
    auto statusObservation = item->observeStatus([statusKnown](PlayerItem::Status status) {
        if (status != PlayerItem::Status::unknown)
            statusKnown.resume();
    });
    co_await statusKnown;
    statusObservation.reset();

    if (kept() && preroll > MediaTime::zero()) {
        Continuation<> seeked;
        player->seek(preroll, MediaTime::zero(), MediaTime::zero(), [seeked](bool) { seeked.resume(); });
        co_await seeked;
    }
    if (kept()) {
        Continuation<> prerolled;
        player->preroll(1.0f, [prerolled](bool) { prerolled.resume(); });
        co_await prerolled;
    }

    if (kept())
        player->play();
    setOverallProgress(1.0);
    setStatusText(QStringLiteral("Ready"));
}

void ContentView::dropPreview()
{
    if (previewPlayer_)
        previewPlayer_->pause();
    setPreviewPlayer(nullptr);
    setPreviewBundle(std::nullopt);
}

// The preview teardown handler runs when the player goes away.
void ContentView::setPreviewPlayer(std::unique_ptr<Player, DeleteLater> player)
{
    const bool hadPlayer = previewPlayer_ != nullptr;
    if (!player && !hadPlayer)
        return;
    previewPlayer_ = std::move(player);
    emit previewPlayerChanged();
    if (hadPlayer && !previewPlayer_) {
        stopCaptionTimer();
        setCurrentSubtitle(QString());
    }
}

void ContentView::setPreviewBundle(std::optional<VideoEditor::ExportBundle> bundle)
{
    if (!bundle && !previewBundle_)
        return;
    previewBundle_ = std::move(bundle);
    emit previewBundleChanged();
}

} // namespace korvani
