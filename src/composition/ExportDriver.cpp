// The preview bundle and the export driver of VideoEditor.

#include "VideoEditor.h"

#include "base/Continuation.h"
#include "base/Format.h"
#include "base/ProgressRelay.h"
#include "media/model/Asset.h"
#include "media/export/ExportSession.h"
#include "media/render/Layer.h"
#include "media/playback/PlayerItem.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace korvani {

namespace {

// Flushes after each line, so the log is complete up to the last step reached even if the process
// then dies.
void printLine(const std::string& line)
{
    std::fputs(("🎬 [Export] " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Known states return literals. For any other value the text is built in `scratch`, so the
// returned pointer holds only while the caller keeps that string alive and unchanged.
const char* statusName(ExportSession::Status status, std::string& scratch)
{
    switch (static_cast<int>(status)) {
    case 0: return "unknown";
    case 1: return "waiting";
    case 2: return "exporting";
    case 3: return "completed";
    case 4: return "failed";
    case 5: return "cancelled";
    default:
        scratch = "unknown(" + std::to_string(static_cast<int>(status)) + ")";
        return scratch.c_str();
    }
}

// Takes the task by value, so the coroutine's own frame keeps it alive across the wait.
QCoro::Task<bool> loadFlag(QCoro::Task<bool> load)
{
    try {
        co_return co_await std::move(load);
    } catch (const std::exception&) {
        co_return false;  // a load that fails counts as false
    }
}

} // namespace

// Passes a copy of the editor to the coroutine. A member coroutine would hold only `this`, which
// could dangle if the editor went away before the task finished.
QCoro::Task<VideoEditor::ExportBundle> VideoEditor::buildBundle(std::filesystem::path videoURL,
                                                                std::vector<SpeechSegment> segments,
                                                                SubtitleSettings subtitleSettings)
{
    return buildBundleWith(*this, std::move(videoURL), std::move(segments), std::move(subtitleSettings));
}

QCoro::Task<> VideoEditor::exportVideo(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                                       SubtitleSettings subtitleSettings, std::filesystem::path to,
                                       std::function<void(double)> onProgress, TaskHandle task)
{
    return exportVideoWith(*this, std::move(videoURL), std::move(segments), std::move(subtitleSettings),
                           std::move(to), std::move(onProgress), std::move(task));
}

QCoro::Task<VideoEditor::ExportBundle> VideoEditor::buildBundleWith(VideoEditor editor, std::filesystem::path videoURL,
                                                                    std::vector<SpeechSegment> segments,
                                                                    SubtitleSettings subtitleSettings)
{
    // Thrown inside a coroutine, so the caller meets this error when it awaits the task, not at
    // the call.
    if (segments.empty())
        throw ExportError::noSegmentsSelected();
    auto asset = Asset::make(videoURL);
    auto building = editor.buildCompositionData(asset, segments);
    CompositionData data = co_await std::move(building);
    // The composition's entries are grouped here just as exportVideoWith groups them, so the
    // preview and the exported file break captions at the same words.
    auto captions = groupSubtitleEntries(data.subtitleEntries);
    auto item = PlayerItem::make(data.composition);
    item->videoComposition = data.videoComposition;
    item->audioMix = data.audioMix;
    co_return ExportBundle{item, std::move(captions), std::move(subtitleSettings), std::move(videoURL),
                           std::move(segments), data.prerollDuration};
}

QCoro::Task<> VideoEditor::exportVideoWith(VideoEditor editor, std::filesystem::path videoURL,
                                           std::vector<SpeechSegment> segments, SubtitleSettings subtitleSettings,
                                           std::filesystem::path to, std::function<void(double)> onProgress,
                                           TaskHandle task)
{
    // Read once, so one run keeps to one stage. Below 1 the session gets neither the video
    // composition nor captions, 1 adds the video composition, and 2 or more adds the caption
    // layers as well.
    const int stage = debugStage;
    printLine("===== START (debugStage=" + std::to_string(stage) + ") =====");
    printLine("videoURL  = " + videoURL.filename().string());
    printLine("segments  = " + std::to_string(segments.size()));
    printLine("outputURL = " + to.filename().string());
    // Any spelling of the source (a link, "dir/../name") would have the new file replace it.
    std::error_code unrelated;
    // With an error code, equivalent() returns false instead of throwing when it cannot compare
    // the paths, so a destination that does not exist yet passes.
    if (std::filesystem::equivalent(videoURL, to, unrelated))
        throw ExportError::exportFailed("The destination is the source video.");

    // A: the source
    printLine("[A] Loading asset…");
    auto asset = Asset::make(videoURL);
    auto readableLoad = loadFlag(asset->loadIsReadable());
    const bool readable = co_await std::move(readableLoad);
    auto playableLoad = loadFlag(asset->loadIsPlayable());
    const bool playable = co_await std::move(playableLoad);
    printLine(std::string("[A] asset.isReadable=") + formatBool(readable) + "  asset.isPlayable=" + formatBool(playable));
    // Only readability stops the export; playability is merely logged. A load that threw ends up
    // here as "not readable", without its own error text.
    if (!readable)
        throw ExportError::exportFailed("Asset is not readable: " + videoURL.filename().string());

    // B: the composition, built afresh
    printLine("[B] buildCompositionData…");
    auto building = editor.buildCompositionData(asset, segments);
    CompositionData data = co_await std::move(building);
    const auto captions = groupSubtitleEntries(data.subtitleEntries);
    const Composition& composition = *data.composition;
    printLine("[B] freshSubtitles = " + std::to_string(captions.size()));
    printLine("[B] composition.duration = " + formatDouble(composition.duration().seconds()) + "s");
    printLine("[B] composition.tracks   = " + std::to_string(composition.tracks().size()));
    for (const auto& track : composition.tracks())
        printLine("[B]   track[" + std::to_string(track->trackID()) + "] mediaType=" +
                  mediaTypeIdentifier(track->mediaType()) + "  segments=" + std::to_string(track->segments().size()) +
                  "  duration=" + formatDouble(track->timeRange().duration.seconds()) + "s");
    if (composition.tracks().empty())
        throw ExportError::exportFailed("Composition has no tracks — nothing to export.");
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the frame duration below is tested the same way.
    if (!(composition.duration().seconds() > 0))
        throw ExportError::exportFailed("Composition duration is zero.");
    // A reference into `data`, so the animation tool added in step D changes this same object.
    VideoComposition& videoComposition = data.videoComposition;
    printLine("[B] videoComposition.renderSize    = " + videoComposition.renderSize.description());
    printLine("[B] videoComposition.frameDuration = " + formatDouble(videoComposition.frameDuration.seconds()) +
              "s  (" + videoComposition.frameDuration.description() + ")");
    printLine("[B] videoComposition.instructions  = " + std::to_string(videoComposition.instructions.size()));
    if (!(videoComposition.frameDuration.seconds() > 0))
        throw ExportError::exportFailed("videoComposition.frameDuration is zero — nominalFrameRate was invalid.");

    // C: the session
    printLine("[C] AVAssetExportSession(presetName: HighestQuality)…");
    auto session = ExportSession::make(data.composition, ExportSession::presetHighestQuality);
    if (!session)
        throw ExportError::exportFailed("Could not create AVAssetExportSession.");
    const auto types = session->supportedFileTypes();
    // `joined` is for the log and `listed`, with quoted names, for the error text: types a and b
    // give a, b in one and "a", "b" in the other.
    std::string joined, listed;
    bool mpeg4 = false;
    for (const auto& type : types) {
        joined += (joined.empty() ? "" : ", ") + type;
        listed += (listed.empty() ? "" : ", ") + ("\"" + type + "\"");
        mpeg4 = mpeg4 || type == ExportSession::fileTypeMPEG4;
    }
    printLine("[C] supportedFileTypes = " + joined);
    if (!mpeg4)
        throw ExportError::exportFailed("Preset does not support .mp4 output. Supported: [" + listed + "]");
    session->outputURL = to;
    session->outputFileType = ExportSession::fileTypeMPEG4;
    // The audio mix is set whatever the stage, unlike the video composition.
    session->audioMix = data.audioMix;
    if (data.prerollDuration > MediaTime::zero()) {
        // Starts after the pre-roll and shortens the length to match, so the range still ends
        // where the composition does. With 12.5 s in all and 0.5 s of pre-roll, it starts at 0.5 s
        // and lasts 12 s.
        session->timeRange = TimeRange{data.prerollDuration, composition.duration() - data.prerollDuration};
        printLine("[C] session.timeRange set (skipping " + formatDouble(data.prerollDuration.seconds()) + "s pre-roll)");
    }
    printLine("[C] session.outputURL set");
    if (stage >= 1) {
        printLine("[C] stage≥1: assigning videoComposition (no animationTool)");
        session->videoComposition = videoComposition;
        printLine("[C] videoComposition assigned");
    }

    // D: the caption layers
    if (stage >= 2) {
        printLine("[D] stage≥2: buildAnimationLayer…");
        // Gets the grouped captions, not the single entries, so one text layer is made for each
        // caption.
        auto [videoLayer, parentLayer] = editor.buildAnimationLayer(captions, subtitleSettings);
        printLine("[D] parentLayer.sublayers.count = " + std::to_string(parentLayer->sublayers().size()));
        videoComposition.animationTool = std::make_shared<AnimationTool>(AnimationTool{videoLayer, parentLayer});
        // Assigned again because the assignment in step C came before the animation tool was set.
        session->videoComposition = videoComposition;
        printLine("[D] animationTool assigned and videoComposition re-set");
    }

    // E: the run
    printLine("[E] session.export() — starting…");
    // Brings the session's progress to the main thread. Values are capped at 0.99 on the way in,
    // so a reported 0.995 arrives as 0.99, and 1.0 is left for an export whose status is
    // completed.
    ProgressRelay relay(editor.context_.get(), std::move(onProgress));
    // The handler outlives this call on the worker; it only posts.
    session->setProgressHandler([relay](float progress) { relay.post(std::min(static_cast<double>(progress), 0.99)); });
    // Made before the export starts, so a completion that comes before the co_await is not lost:
    // the wait then finds it done and goes straight on. If the editor's context goes away first,
    // this coroutine is not resumed and nothing below runs.
    Continuation<> finished(editor.context_.get());
    {
        // Lives in the inner block, so the handler is withdrawn once the wait ends, and leaving
        // the block waits for a handler running on another thread. The handler holds its own copy
        // of `session`. If the task was cancelled earlier, cancelExport() is called right here,
        // before the export is started.
        auto cancellation = task.onCancel([session] { session->cancelExport(); });
        session->exportAsynchronously([finished] { finished.resume(); });
        // Cancelling does not end this wait by itself; only the completion callback does. The
        // outcome is then read from the session's status, so an export that completed despite a
        // late cancel counts as a success.
        co_await finished;
    }
    // Removes the handler, and with it the session's copy of the relay, before the outcome is
    // handled.
    session->setProgressHandler(nullptr);

    std::string scratch;
    const auto error = session->error();
    printLine(std::string("[E] status=") + statusName(session->status(), scratch) +
              "  error=" + (error ? error->description() : std::string("none")));
    switch (session->status()) {
    case ExportSession::Status::completed:
        // Marks the relay finished, so any value delivered after it is dropped. The call is queued
        // on the main thread, so onProgress may see 1.0 only after the awaiter has resumed.
        relay.postFinal(1.0);
        printLine("===== SUCCESS =====");
        co_return;
    case ExportSession::Status::failed: {
        // Serves only the log line; what is thrown is the session's own error, or the fallback
        // text when it has none.
        const Error failure = error ? *error : Error(ExportError::exportFailed("Export failed (no error object)."));
        printLine("===== FAILED: " + failure.description() + " =====");
        if (error)
            throw *error;
        throw ExportError::exportFailed("Export failed (no error object).");
    }
    case ExportSession::Status::cancelled:
        // Thrown as its own type, so callers can tell a cancellation from a failed export.
        throw CancellationError();
    // Reached when the callback has fired but the status is still unknown, waiting or exporting,
    // or a value outside the enum's named ones; the message carries its name or number.
    default:
        throw ExportError::exportFailed("Unexpected export status: " + std::string(statusName(session->status(), scratch)));
    }
}

} // namespace korvani
