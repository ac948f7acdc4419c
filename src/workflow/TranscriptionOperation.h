#pragma once

#include "FilePanels.h"
#include "Operation.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace korvani {

class SpeechService;
class VideoProcessor;

// From a video file to its timed words: the open panel, the run that extracts the sound and
// has it recognised, and its stop. Main thread only.
class TranscriptionOperation : public Operation {
    Q_OBJECT

public:
    TranscriptionOperation(EditorState& state, std::shared_ptr<FilePanels> filePanels, VideoProcessor& videoProcessor,
                           SpeechService& speechService, Clock now);

    bool isProcessing() const { return isBusy(); }
    const std::optional<TaskHandle>& transcriptionTask() const { return task(); }

    // Runs the open panel; a chosen file resets the editor for it.
    void openFilePicker();
    // The Transcribe action: starts a run and keeps its handle.
    void transcribe();
    void stopTranscription() { stop(); }

private:
    QCoro::Task<> runTranscription(TaskHandle task);

    std::shared_ptr<FilePanels> filePanels_;
    VideoProcessor& videoProcessor_;
    SpeechService& speechService_;
};

} // namespace korvani
