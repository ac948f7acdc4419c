#pragma once

#include "FilePanels.h"
#include "Operation.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <vector>

namespace korvani {

class VideoEditor;

// Writes what was previewed to an MPEG-4 file: the save panel, the run and its stop.
// Main thread only.
class ExportOperation : public Operation {
    Q_OBJECT

public:
    ExportOperation(EditorState& state, std::shared_ptr<FilePanels> filePanels, VideoEditor& videoEditor, Clock now);

    bool isExporting() const { return isBusy(); }
    const std::optional<TaskHandle>& exportTask() const { return task(); }

    // The Export action: the save panel, then a run from the preview bundle, which goes.
    void exportVideo();
    void stopExport() { stop(); }

private:
    QCoro::Task<> runExport(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                            SubtitleSettings subtitleSettings, std::filesystem::path outputURL, TaskHandle task);

    std::shared_ptr<FilePanels> filePanels_;
    VideoEditor& videoEditor_;
};

} // namespace korvani
