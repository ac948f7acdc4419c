/*
 * Writes the sound of a video to a new M4A file in the temporary directory, as one coroutine. It
 * loads the audio tracks and the duration, sets up an export session, then suspends until the
 * session's completion callback resumes it. The status the session ends with decides whether the
 * file and its duration are returned or an error is thrown.
 */
#include "VideoProcessor.h"

#include "base/Continuation.h"
#include "base/OwnedFile.h"
#include "base/ProgressRelay.h"
#include "media/model/Asset.h"
#include "media/export/ExportSession.h"

#include <QUuid>

namespace korvani {

VideoProcessor::ProcessingError VideoProcessor::ProcessingError::exportFailed(const std::string& reason)
{
    return ProcessingError(Kind::exportFailed, "Audio export failed: " + reason);
}

VideoProcessor::ProcessingError VideoProcessor::ProcessingError::noAudioTrack()
{
    return ProcessingError(Kind::noAudioTrack, "The selected video has no audio track.");
}

QCoro::Task<VideoProcessor::ExtractedAudio> VideoProcessor::extractAudio(std::filesystem::path from,
                                                                         std::function<void(double)> onProgress,
                                                                         TaskHandle task)
{
    auto asset = Asset::make(from);
    auto loadingTracks = asset->loadTracks(MediaType::Audio);
    const auto audioTracks = co_await std::move(loadingTracks);
    // Checked before a session or an output path exists, so a video without sound leaves nothing
    // to clean up.
    if (audioTracks.empty())
        throw ProcessingError::noAudioTrack();
    auto loadingDuration = asset->loadDuration();
    const double duration = (co_await std::move(loadingDuration)).seconds();

    auto session = ExportSession::make(asset, ExportSession::presetAppleM4A);
    if (!session)
        throw ProcessingError::exportFailed("Could not create export session.");
    // A fresh UUID for each call keeps extractions that overlap from writing to the same path.
    const std::string name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto output = std::filesystem::temp_directory_path() / (name + ".m4a");
    // Until it is handed over, the file is this call's own: whatever the session wrote goes when
    // the call fails, is cancelled or is torn down while it waits.
    OwnedFile partial(output);
    session->outputURL = output;
    session->outputFileType = ExportSession::fileTypeAppleM4A;

    ProgressRelay relay(context_.get(), std::move(onProgress));
    session->setProgressHandler([relay](float progress) { relay.post(progress); });
    Continuation<> finished(context_.get());
    {
        // Installed before the export starts, so an earlier cancellation reaches the session first.
        auto cancellation = task.onCancel([session] { session->cancelExport(); });
        session->exportAsynchronously([finished] { finished.resume(); });
        co_await finished;
    }
    // The handler holds a copy of the relay; clearing it comes before the final value is posted
    // below.
    session->setProgressHandler(nullptr);

    // The wait itself carries no result, so failure and cancellation show only in the status.
    switch (session->status()) {
    case ExportSession::Status::completed:
        relay.postFinal(1.0);
        // Has to come before the return: `partial` is destroyed as the coroutine ends and would
        // take the finished file with it.
        partial.keep();
        co_return ExtractedAudio{output, duration};
    case ExportSession::Status::failed:
        // The session's own error is passed on as it is; the general text is used only when there
        // is none.
        if (const auto error = session->error())
            throw *error;
        throw ProcessingError::exportFailed("Unknown error.");
    case ExportSession::Status::cancelled:
        throw CancellationError();
    default:
        throw ProcessingError::exportFailed("Unexpected export status.");
    }
}

} // namespace korvani
