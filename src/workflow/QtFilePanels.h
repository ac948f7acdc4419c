#pragma once

#include "FilePanels.h"

namespace korvani {

// The panels as modal Qt file dialogs; needs a QApplication.
class QtFilePanels : public FilePanels {
public:
    std::optional<std::filesystem::path> chooseVideo() override;
    std::optional<std::filesystem::path> chooseExportDestination() override;
};

} // namespace korvani
