#pragma once

#include "CaptionTimer.h"
#include "EditorState.h"
#include "ExportOperation.h"
#include "FilePanels.h"
#include "Language.h"
#include "PreviewBuild.h"
#include "TranscriptionOperation.h"
#include "composition/VideoEditor.h"
#include "transcription/SpeechService.h"
#include "transcription/VideoProcessor.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvani {

class SpeechAuthorization;

// The editor as the views see it: the state, the three operations and the caption timer behind
// the property and action names the views bind to. Main thread only. It converts to QML
// values, keeps one operation at a time and announces the values derived for the views; the
// state and the operations hold the rest.
class ContentView : public QObject {
    Q_OBJECT
    // State
    Q_PROPERTY(QString selectedURL READ selectedURLText NOTIFY selectedURLChanged)
    Q_PROPERTY(QString selectedFileName READ selectedFileName NOTIFY selectedURLChanged)
    Q_PROPERTY(QVariantList languages READ languageList CONSTANT)
    Q_PROPERTY(QString selectedLanguageId READ selectedLanguageId WRITE setSelectedLanguageId NOTIFY selectedLanguageChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QVariantList segments READ segmentList NOTIFY segmentsChanged)        // [{text, start, end}]
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QVariantList selectedWordIndices READ selectedWordIndexList NOTIFY selectedWordIndicesChanged)
    Q_PROPERTY(QVariantMap subtitleSettings READ subtitleSettingsMap NOTIFY subtitleSettingsChanged)  // the 13 fields
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY subtitleSettingsChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY subtitleSettingsChanged)
    Q_PROPERTY(bool hasPreviewBundle READ hasPreviewBundle NOTIFY previewBundleChanged)
    Q_PROPERTY(QVariantList previewSubtitleEntries READ previewSubtitleEntries NOTIFY previewBundleChanged)  // [{start, end, text}]
    Q_PROPERTY(QVariantMap previewSubtitleSettings READ previewSubtitleSettings NOTIFY previewBundleChanged)
    Q_PROPERTY(QObject* previewPlayer READ previewPlayerObject NOTIFY previewPlayerChanged)
    Q_PROPERTY(bool isBuildingPreview READ isBuildingPreview NOTIFY isBuildingPreviewChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QString currentSubtitle READ currentSubtitle NOTIFY currentSubtitleChanged)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY overallProgressChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    // Derived
    Q_PROPERTY(bool isAnyActive READ isAnyActive NOTIFY isAnyActiveChanged)
    Q_PROPERTY(double selectedDuration READ selectedDuration NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString etaText READ etaTextOrEmpty NOTIFY etaTextChanged)   // empty when absent
    Q_PROPERTY(bool hasEtaText READ hasEtaText NOTIFY etaTextChanged)
    Q_PROPERTY(QColor dotColor READ dotColor NOTIFY dotColorChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY phaseLabelChanged)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY emptyStateTextChanged)
    Q_PROPERTY(QString exportDurationText READ exportDurationText NOTIFY selectionChanged)

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Dependencies {
        std::shared_ptr<FilePanels> filePanels;                  // required
        std::shared_ptr<SpeechAuthorization> speechAuthorization;  // none: the system's
        Clock now;                                                // none: the system clock
    };

    static const std::vector<Language>& languages() { return EditorState::languages(); }

    explicit ContentView(Dependencies dependencies, QObject* parent = nullptr);
    ~ContentView() override;

    // Actions; those that start an operation or change the words do nothing while one runs.
    Q_INVOKABLE void openFilePicker() { if (!isAnyActive()) transcription_.openFilePicker(); }
    Q_INVOKABLE void transcribe() { if (!isAnyActive()) transcription_.transcribe(); }  // the Transcribe action
    Q_INVOKABLE void stopTranscription() { transcription_.stopTranscription(); }
    Q_INVOKABLE void preview() { if (!isAnyActive()) previewBuild_.preview(); }  // the Preview action
    Q_INVOKABLE void stopBuildPreview() { previewBuild_.stopBuildPreview(); }
    Q_INVOKABLE void exportVideo() { if (!isAnyActive()) export_.exportVideo(); }  // the Export action (save panel, then the run)
    Q_INVOKABLE void stopExport() { export_.stopExport(); }
    Q_INVOKABLE void stopFromExportCard();  // stops the preview build while one runs, else the export
    Q_INVOKABLE void closePreview() { state_.dropPreview(); }  // the preview card's close action
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    Q_INVOKABLE void toggleWord(int index);
    Q_INVOKABLE bool isWordSelected(int index) const { return state_.selectedWordIndices().count(index) > 0; }
    // Style edits: one field of the record by its JSON key; the family change picks the heaviest face.
    Q_INVOKABLE void setStyleValue(const QString& key, const QVariant& value);
    Q_INVOKABLE void chooseFontFamily(const QString& family);
    Q_INVOKABLE QVariantList fontFamilies() const;
    Q_INVOKABLE QVariantList weights(const QString& family) const;  // [{name, postscript}]
    // The preview card's caption timer: started when the player area shows, stopped when it goes.
    Q_INVOKABLE void startCaptionTimer() { captions_.start(); }
    Q_INVOKABLE void stopCaptionTimer() { captions_.stop(); }
    Q_INVOKABLE double barWidth(double totalWidth) const;

    // The parts, and the state as C++ values, for tests and the views' C++ items.
    const EditorState& state() const { return state_; }
    const std::optional<std::filesystem::path>& selectedURL() const { return state_.selectedURL(); }
    const Language& selectedLanguage() const { return state_.selectedLanguage(); }
    const std::vector<SpeechSegment>& segments() const { return state_.segments(); }
    const std::set<int>& selectedWordIndices() const { return state_.selectedWordIndices(); }
    const std::optional<std::string>& errorMessage() const { return state_.errorMessage(); }
    const SubtitleSettings& subtitleSettings() const { return state_.subtitleSettings(); }
    void setSubtitleSettings(const SubtitleSettings& settings) { state_.setSubtitleSettings(settings); }
    const std::optional<VideoEditor::ExportBundle>& previewBundle() const { return state_.previewBundle(); }
    Player* previewPlayer() const { return state_.previewPlayer(); }
    const std::optional<TaskHandle>& transcriptionTask() const { return transcription_.transcriptionTask(); }
    const std::optional<TaskHandle>& buildPreviewTask() const { return previewBuild_.buildPreviewTask(); }
    const std::optional<TaskHandle>& exportTask() const { return export_.exportTask(); }
    QTimer* subtitleTimer() const { return captions_.subtitleTimer(); }
    std::optional<std::string> etaText() const;
    std::vector<SpeechSegment> selectedSegments() const { return state_.selectedSegments(); }

    // Property readers
    QString selectedURLText() const;
    QString selectedFileName() const;
    QVariantList languageList() const;
    QString selectedLanguageId() const;
    void setSelectedLanguageId(const QString& id);
    bool isProcessing() const { return transcription_.isProcessing(); }
    QVariantList segmentList() const;
    QString errorMessageText() const;
    bool hasErrorMessage() const { return state_.errorMessage().has_value(); }
    QVariantList selectedWordIndexList() const;
    QVariantMap subtitleSettingsMap() const;
    QColor textColor() const { return state_.subtitleSettings().textColor(); }
    void setTextColor(const QColor& color);
    QColor shadowColor() const { return state_.subtitleSettings().shadowColor(); }
    void setShadowColor(const QColor& color);
    bool hasPreviewBundle() const { return state_.previewBundle().has_value(); }
    QVariantList previewSubtitleEntries() const;
    QVariantMap previewSubtitleSettings() const;
    QObject* previewPlayerObject() const { return state_.previewPlayer(); }
    bool isBuildingPreview() const { return previewBuild_.isBuildingPreview(); }
    bool isExporting() const { return export_.isExporting(); }
    QString currentSubtitle() const { return state_.currentSubtitle(); }
    double overallProgress() const { return state_.overallProgress(); }
    QString statusText() const { return state_.statusText(); }
    bool isAnyActive() const { return isProcessing() || isBuildingPreview() || isExporting(); }
    double selectedDuration() const { return state_.selectedDuration(); }
    int selectedCount() const { return static_cast<int>(state_.selectedWordIndices().size()); }
    QString etaTextOrEmpty() const;
    bool hasEtaText() const { return etaText().has_value(); }
    QColor dotColor() const;
    QString phaseLabel() const;
    QString emptyStateText() const;
    QString exportDurationText() const;

signals:
    void selectedURLChanged();
    void selectedLanguageChanged();
    void isProcessingChanged();
    void segmentsChanged();
    void errorMessageChanged();
    void selectedWordIndicesChanged();
    void subtitleSettingsChanged();
    void previewBundleChanged();
    void previewPlayerChanged();
    void isBuildingPreviewChanged();
    void isExportingChanged();
    void currentSubtitleChanged();
    void overallProgressChanged();
    void statusTextChanged();
    void isAnyActiveChanged();
    void selectionChanged();
    void etaTextChanged();
    void dotColorChanged();
    void phaseLabelChanged();
    void emptyStateTextChanged();

private:
    friend struct ContentViewProbe;  // lets the state tests set fields directly

    struct DerivedValues {
        bool isAnyActive = false;
        QColor dotColor;
        QString phaseLabel;
        QString emptyStateText;
        std::optional<std::string> etaText;
        bool operator==(const DerivedValues&) const = default;
    };

    // Passes the state's and the operations' change signals on under the views' names.
    void relaySignals();
    // Cancels every running operation, deletes the preview player and returns once every
    // operation has ended, running the event loop meanwhile.
    void endOperations();
    DerivedValues derivedValues() const;
    // Emits the change signal of every derived value that differs from the last one announced.
    void notifyDerived();

    Clock now_;
    EditorState state_;
    // Services; what they complete after the editor has gone is dropped.
    VideoProcessor videoProcessor_;
    SpeechService speechService_;
    VideoEditor videoEditor_;
    // Operations
    TranscriptionOperation transcription_;
    PreviewBuild previewBuild_;
    ExportOperation export_;
    CaptionTimer captions_;
    DerivedValues announced_;
};

} // namespace korvani
