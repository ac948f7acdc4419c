/*
 * Builds the errors an export can end with, each pairing a kind that code can branch on with a
 * finished English message; exportFailed appends the reason its caller passes in, while the other
 * messages are fixed sentences that need no arguments.
 */
#include "VideoEditor.h"

namespace korvani {

VideoEditor::ExportError VideoEditor::ExportError::exportFailed(const std::string& reason)
{
    return {Kind::exportFailed, "Export failed: " + reason};
}

VideoEditor::ExportError VideoEditor::ExportError::noSegmentsSelected()
{
    return {Kind::noSegmentsSelected, "No segments are selected."};
}

VideoEditor::ExportError VideoEditor::ExportError::noVideoTrack()
{
    return {Kind::noVideoTrack, "The source video has no video track."};
}

VideoEditor::ExportError VideoEditor::ExportError::compositionFailed()
{
    return {Kind::compositionFailed, "Failed to create the composition track."};
}

VideoEditor::ExportError VideoEditor::ExportError::noContentInserted()
{
    return {Kind::noContentInserted, "None of the selected segments produced valid content."};
}

} // namespace korvani
