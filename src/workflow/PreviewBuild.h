#pragma once

#include "Operation.h"

#include <QCoro/QCoroTask>


namespace korvani {

class VideoEditor;

// The preview: builds the bundle of the selected words in the current style, makes a looping
// player on it and starts it at the end of the pre-roll. Main thread only.
class PreviewBuild : public Operation {
    Q_OBJECT

public:
    PreviewBuild(EditorState& state, VideoEditor& videoEditor, Clock now);

    bool isBuildingPreview() const { return isBusy(); }
    const std::optional<TaskHandle>& buildPreviewTask() const { return task(); }

    // The Preview action: starts a build and keeps its handle.
    void preview();
    void stopBuildPreview() { stop(); }

private:
    QCoro::Task<> runBuildPreview(TaskHandle task);

    VideoEditor& videoEditor_;
};

} // namespace korvani
