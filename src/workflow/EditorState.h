#pragma once

#include "Language.h"
#include "composition/VideoEditor.h"
#include "media/playback/Player.h"
#include "style/SubtitleSettings.h"
#include "transcription/SpeechSegment.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvani {

// The editor's state: the fields the operations write and the views read, each with its change
// signal, and the values derived from them alone. Main thread only. The busy flags and task
// handles belong to the operations; the caption timer to the preview card's captions.
class EditorState : public QObject {
    Q_OBJECT

public:
    static const std::vector<Language>& languages();

    EditorState();
    ~EditorState() override;

    const std::optional<std::filesystem::path>& selectedURL() const { return selectedURL_; }
    const Language& selectedLanguage() const { return selectedLanguage_; }
    const std::vector<SpeechSegment>& segments() const { return segments_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::set<int>& selectedWordIndices() const { return selectedWordIndices_; }
    const SubtitleSettings& subtitleSettings() const { return subtitleSettings_; }
    const std::optional<VideoEditor::ExportBundle>& previewBundle() const { return previewBundle_; }
    Player* previewPlayer() const { return previewPlayer_.get(); }
    const QString& currentSubtitle() const { return currentSubtitle_; }
    double overallProgress() const { return overallProgress_; }
    const QString& statusText() const { return statusText_; }
    const std::optional<std::chrono::system_clock::time_point>& processingStartTime() const { return processingStartTime_; }

    // The selected words in source order, and their summed lengths (a reversed word adds 0).
    std::vector<SpeechSegment> selectedSegments() const;
    double selectedDuration() const;

    // Writers: each stores, then announces the field when it changed.
    void setSelectedURL(std::optional<std::filesystem::path> url);
    void setSelectedLanguage(const Language& language);
    void setWords(std::vector<SpeechSegment> segments, std::set<int> selected);
    void setSelectedWordIndices(std::set<int> selected);
    void setErrorMessage(std::optional<std::string> message);
    // The style change handler saves every change that is not equal; loading saves nothing.
    void setSubtitleSettings(const SubtitleSettings& settings);
    void setPreviewBundle(std::optional<VideoEditor::ExportBundle> bundle);
    void setPreviewPlayer(std::unique_ptr<Player> player);
    void setCurrentSubtitle(const QString& text);
    void setOverallProgress(double value);
    void setStatusText(const QString& text);
    void setProcessingStartTime(std::chrono::system_clock::time_point time);
    // Pauses the preview player, then drops the player and the bundle.
    void dropPreview();
    // The teardown's: deletes the player at once, which ends a preview build's waits on it.
    void deletePreviewPlayer();
    // How an operation that ended by `failure` shows it: a cancellation by `cancelledStatus` and
    // no error, any other error by `failedStatus` and its description.
    void showOperationEnd(std::exception_ptr failure, const QString& cancelledStatus, const QString& failedStatus);

signals:
    void selectedURLChanged();
    void selectedLanguageChanged();
    void segmentsChanged();
    void errorMessageChanged();
    void selectedWordIndicesChanged();
    void selectionChanged();  // the selected words or their lengths
    void subtitleSettingsChanged();
    void previewBundleChanged();
    void previewPlayerChanged();
    void currentSubtitleChanged();
    void overallProgressChanged();
    void statusTextChanged();
    void processingStartTimeChanged();

private:
    // A player dropped by an action is deleted once control is back in the event loop, so what
    // handles the change signal (the views among them) finishes with it first; the teardown
    // deletes it at once.
    struct DeleteLater {
        void operator()(Player* player) const;
    };

    std::optional<std::filesystem::path> selectedURL_;
    Language selectedLanguage_;
    std::vector<SpeechSegment> segments_;
    std::optional<std::string> errorMessage_;
    std::set<int> selectedWordIndices_;
    SubtitleSettings subtitleSettings_;
    std::optional<VideoEditor::ExportBundle> previewBundle_;
    std::unique_ptr<Player, DeleteLater> previewPlayer_;
    QString currentSubtitle_;
    double overallProgress_ = 0;
    QString statusText_ = QStringLiteral("Ready");
    std::optional<std::chrono::system_clock::time_point> processingStartTime_;
};

} // namespace korvani
