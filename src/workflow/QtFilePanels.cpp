/*
 * Shows modal Qt dialogs that pick the input video and the export target. Both choosers only
 * configure a dialog; runModal() executes it and turns the selection into one path or nullopt.
 */
#include "QtFilePanels.h"

#include <QFileDialog>
#include <QStringList>

namespace korvani {

namespace {

std::optional<std::filesystem::path> runModal(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // A cancelled dialog, an empty name and a selection of several files all end as nullopt.
    if (files.size() != 1 || files.front().isEmpty())
        return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

} // namespace

std::optional<std::filesystem::path> QtFilePanels::chooseVideo()
{
    QFileDialog dialog(nullptr, QStringLiteral("Select a Video"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("MPEG-4 and QuickTime movies (*.mp4 *.m4v *.mov)"),
                           QStringLiteral("MPEG-4 movie (*.mp4 *.m4v)"),
                           QStringLiteral("QuickTime movie (*.mov)")});
    return runModal(dialog);
}

std::optional<std::filesystem::path> QtFilePanels::chooseExportDestination()
{
    QFileDialog dialog(nullptr, QStringLiteral("Export Video"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("MPEG-4 movie (*.mp4)"));
    // A name typed without an extension gets one: clip becomes clip.mp4.
    dialog.setDefaultSuffix(QStringLiteral("mp4"));
    dialog.selectFile(QStringLiteral("korvani_output.mp4"));
    return runModal(dialog);
}

} // namespace korvani
