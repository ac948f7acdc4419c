// The open and save panels as real Qt file dialogs, answered by a timer inside their modal loop.
#include "workflow/QtFilePanels.h"

#include "Fixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace korvani;

namespace {

struct Seen {
    QString title;
    QStringList filters;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool readOnly = true;
    QStringList proposed;
};

Seen record(const QFileDialog& dialog)
{
    return {dialog.windowTitle(), dialog.nameFilters(), dialog.acceptMode(), dialog.fileMode(),
            dialog.testOption(QFileDialog::ReadOnly), dialog.selectedFiles()};
}

// Calls `answer` with the modal file dialog once it is open, from inside its modal loop, on
// every tick until it reports that it has answered.
class DialogAnswer {
public:
    explicit DialogAnswer(std::function<bool(QFileDialog&)> answer)
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                if (answer(*dialog))
                    timer_.stop();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

TEST(QtFilePanelsTest, OpenPanelOffersMoviesAndReturnsTheOneChosenFile)
{
    test::TempDir dir;
    const auto movie = dir / "holiday.mov";
    std::ofstream(movie) << "x";
    QtFilePanels panels;

    Seen seen;
    DialogAnswer answer([&](QFileDialog& dialog) {
        seen = record(dialog);
        dialog.setDirectory(QString::fromStdString(dir.path().string()));
        dialog.selectFile(QString::fromStdString(movie.string()));
        static_cast<QDialog&>(dialog).accept();  // as the Open button does
        return true;
    });
    EXPECT_EQ(panels.chooseVideo(), movie);
    EXPECT_EQ(seen.title, "Select a Video");
    EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::ExistingFile);
    ASSERT_FALSE(seen.filters.isEmpty());
    for (const char* pattern : {"*.mp4", "*.m4v", "*.mov"})
        EXPECT_TRUE(seen.filters.front().contains(pattern)) << pattern;
}

TEST(QtFilePanelsTest, SavePanelProposesTheDefaultNameAndCanBeCancelled)
{
    test::TempDir dir;
    QtFilePanels panels;
    {
        Seen seen;
        DialogAnswer answer([&](QFileDialog& dialog) {
            seen = record(dialog);
            dialog.setDirectory(QString::fromStdString(dir.path().string()));
            // Typed into the name field, as a person does: selectFile() leaves the field alone
            // once it has the focus, which it gets whenever the window is activated.
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            if (!name)
                return false;
            name->setText("clip");  // without an extension
            static_cast<QDialog&>(dialog).accept();  // as the Save button does
            return true;
        });
        EXPECT_EQ(panels.chooseExportDestination(), dir / "clip.mp4");
        EXPECT_EQ(seen.title, "Export Video");
        EXPECT_EQ(seen.acceptMode, QFileDialog::AcceptSave);
        EXPECT_EQ(seen.filters, QStringList{"MPEG-4 movie (*.mp4)"});
        EXPECT_FALSE(seen.readOnly);  // folders can be made
        ASSERT_EQ(seen.proposed.size(), 1);
        EXPECT_TRUE(seen.proposed.front().endsWith("/korvani_output.mp4")) << seen.proposed.front().toStdString();
    }
    DialogAnswer cancel([](QFileDialog& dialog) {
        dialog.reject();
        return true;
    });
    EXPECT_FALSE(panels.chooseExportDestination());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);  // the dialogs are widgets
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
