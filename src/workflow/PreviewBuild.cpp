#include "PreviewBuild.h"

#include "ScopeExit.h"
#include "base/Continuation.h"
#include "composition/VideoEditor.h"

#include <QPointer>

namespace korvani {

PreviewBuild::PreviewBuild(EditorState& state, VideoEditor& videoEditor, Clock now)
    : Operation(state, std::move(now)), videoEditor_(videoEditor)
{
}

void PreviewBuild::preview()
{
    runBuildPreview(newTask());
}

QCoro::Task<> PreviewBuild::runBuildPreview(TaskHandle task)
{
    const Run counted(*this);
    if (!state_.selectedURL())
        co_return;
    std::vector<SpeechSegment> words = state_.selectedSegments();
    if (words.empty()) {
        state_.setErrorMessage("Select at least one word before previewing.");
        co_return;
    }
    const std::filesystem::path source = *state_.selectedURL();

    state_.dropPreview();
    begin();
    state_.setOverallProgress(0);
    announceStart(QStringLiteral("Building preview…"));
    ScopeExit cleanup([this] { finish(); });

    try {
        auto build = videoEditor_.buildBundle(source, std::move(words), state_.subtitleSettings());
        VideoEditor::ExportBundle bundle = co_await std::move(build);
        // A stop while the bundle was built cancels the build; once it is there, the build goes on.
        task.checkCancellation();
        state_.setPreviewBundle(std::move(bundle));
    } catch (const std::exception&) {
        state_.showOperationEnd(std::current_exception(), QStringLiteral("Cancelled"), QStringLiteral("Preview failed"));
        co_return;
    }

    const std::shared_ptr<PlayerItem> item = state_.previewBundle()->previewPlayerItem;
    const MediaTime preroll = state_.previewBundle()->prerollDuration;
    auto created = std::make_unique<Player>(item);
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
    state_.setPreviewPlayer(std::move(created));
    const auto kept = [this, player] { return player && state_.previewPlayer() == player; };

    // Status wait: the observation delivers the current status at once, so the wait may be over
    // before it is registered; a later change is ignored.
    Continuation<> statusKnown(this);
    auto statusObservation = item->observeStatus([statusKnown](PlayerItem::Status status) {
        if (status != PlayerItem::Status::unknown)
            statusKnown.resume();
    });
    co_await statusKnown;
    statusObservation.reset();

    if (kept() && preroll > MediaTime::zero()) {
        Continuation<> seeked(this);
        player->seek(preroll, MediaTime::zero(), MediaTime::zero(), [seeked](bool) { seeked.resume(); });
        co_await seeked;
    }
    if (kept()) {
        Continuation<> prerolled(this);
        player->preroll(1.0f, [prerolled](bool) { prerolled.resume(); });
        co_await prerolled;
    }

    if (kept())
        player->play();
    state_.setOverallProgress(1.0);
    state_.setStatusText(QStringLiteral("Ready"));
}

} // namespace korvani
