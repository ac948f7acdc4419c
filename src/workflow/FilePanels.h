#pragma once

#include <filesystem>
#include <optional>

namespace korvani {

// The modal open and save panels; tests script them.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // "Select a Video": one MPEG-4 or QuickTime movie. None when cancelled.
    virtual std::optional<std::filesystem::path> chooseVideo() = 0;
    // "Export Video": an MPEG-4 destination, default name "korvani_output.mp4",
    // directory creation allowed. None when cancelled.
    virtual std::optional<std::filesystem::path> chooseExportDestination() = 0;
};

} // namespace korvani
