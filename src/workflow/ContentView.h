#pragma once

#include "FilePanels.h"
#include "Language.h"
#include "composition/VideoEditor.h"
#include "media/playback/Player.h"
#include "style/SubtitleSettings.h"
#include "transcription/SpeechService.h"
#include "transcription/VideoProcessor.h"
#include "base/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QEventLoop;

namespace korvani {

class SpeechAuthorization;

// The editor's whole state, its derived values and the three operations. Main thread only.
// The views bind to the properties and call the invokable actions; the logic lives here.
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

    static const std::vector<Language>& languages();

    explicit ContentView(Dependencies dependencies, QObject* parent = nullptr);
    ~ContentView() override;

    // Actions
    Q_INVOKABLE void openFilePicker();
    Q_INVOKABLE void transcribe();          // the Transcribe action
    Q_INVOKABLE void stopTranscription();
    Q_INVOKABLE void preview();             // the Preview action
    Q_INVOKABLE void stopBuildPreview();
    Q_INVOKABLE void exportVideo();         // the Export action (save panel, then runExport)
    Q_INVOKABLE void stopExport();
    Q_INVOKABLE void stopFromExportCard();  // stops the preview build while one runs, else the export
    Q_INVOKABLE void closePreview();        // the preview card's close action
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();
    Q_INVOKABLE void toggleWord(int index); // ignored while any operation runs
    Q_INVOKABLE bool isWordSelected(int index) const;
    // Style edits: one field of the record by its JSON key; the family change picks the heaviest face.
    Q_INVOKABLE void setStyleValue(const QString& key, const QVariant& value);
    Q_INVOKABLE void chooseFontFamily(const QString& family);
    Q_INVOKABLE QVariantList fontFamilies() const;
    Q_INVOKABLE QVariantList weights(const QString& family) const;  // [{name, postscript}]
    // The preview card's caption timer: started when the player area shows, stopped when it goes.
    Q_INVOKABLE void startCaptionTimer();
    Q_INVOKABLE void stopCaptionTimer();
    Q_INVOKABLE double barWidth(double totalWidth) const;

    // The operations; the actions above start them and keep their handles.
    QCoro::Task<> runTranscription(TaskHandle task);
    QCoro::Task<> runBuildPreview(TaskHandle task);
    QCoro::Task<> runExport(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                            SubtitleSettings subtitleSettings, std::filesystem::path outputURL, TaskHandle task);

    // The state as C++ values, for tests and the views' C++ items.
    const std::optional<std::filesystem::path>& selectedURL() const { return selectedURL_; }
    const Language& selectedLanguage() const { return selectedLanguage_; }
    const std::vector<SpeechSegment>& segments() const { return segments_; }
    const std::set<int>& selectedWordIndices() const { return selectedWordIndices_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const SubtitleSettings& subtitleSettings() const { return subtitleSettings_; }
    void setSubtitleSettings(const SubtitleSettings& settings);
    const std::optional<VideoEditor::ExportBundle>& previewBundle() const { return previewBundle_; }
    Player* previewPlayer() const { return previewPlayer_.get(); }
    const std::optional<TaskHandle>& transcriptionTask() const { return transcriptionTask_; }
    const std::optional<TaskHandle>& buildPreviewTask() const { return buildPreviewTask_; }
    const std::optional<TaskHandle>& exportTask() const { return exportTask_; }
    QTimer* subtitleTimer() const { return subtitleTimer_.get(); }
    std::optional<std::string> etaText() const;
    std::vector<SpeechSegment> selectedSegments() const;

    // Property readers
    QString selectedURLText() const;
    QString selectedFileName() const;
    QVariantList languageList() const;
    QString selectedLanguageId() const;
    void setSelectedLanguageId(const QString& id);
    bool isProcessing() const { return isProcessing_; }
    QVariantList segmentList() const;
    QString errorMessageText() const;
    bool hasErrorMessage() const { return errorMessage_.has_value(); }
    QVariantList selectedWordIndexList() const;
    QVariantMap subtitleSettingsMap() const;
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QColor shadowColor() const;
    void setShadowColor(const QColor& color);
    bool hasPreviewBundle() const { return previewBundle_.has_value(); }
    QVariantList previewSubtitleEntries() const;
    QVariantMap previewSubtitleSettings() const;
    QObject* previewPlayerObject() const;
    bool isBuildingPreview() const { return isBuildingPreview_; }
    bool isExporting() const { return isExporting_; }
    QString currentSubtitle() const { return currentSubtitle_; }
    double overallProgress() const { return overallProgress_; }
    QString statusText() const { return statusText_; }
    bool isAnyActive() const { return isProcessing_ || isBuildingPreview_ || isExporting_; }
    double selectedDuration() const;
    int selectedCount() const { return static_cast<int>(selectedWordIndices_.size()); }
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

    // A dropped player is deleted from the event loop, after the views have let go of it.
    struct DeleteLater {
        void operator()(Player* player) const;
    };
    // Counts a run of an operation while it lasts, from its first step to its last.
    class RunningOperation {
    public:
        explicit RunningOperation(ContentView& view);
        ~RunningOperation();
        RunningOperation(const RunningOperation&) = delete;
        RunningOperation& operator=(const RunningOperation&) = delete;

    private:
        ContentView& view_;
    };
    struct DerivedValues {
        bool isAnyActive = false;
        QColor dotColor;
        QString phaseLabel;
        QString emptyStateText;
        std::optional<std::string> etaText;
        bool operator==(const DerivedValues&) const = default;
    };

    std::chrono::system_clock::time_point now() const;
    // Cancels every running operation, deletes the preview player and returns once every
    // operation has ended, running the event loop meanwhile.
    void endOperations();
    DerivedValues derivedValues() const;
    // Emits the change signal of every derived value that differs from the last one announced.
    void notifyDerived();

    // Writers of the state fields: each stores, then announces the field and what derives from it.
    void setSelectedURL(std::optional<std::filesystem::path> url);
    void setWords(std::vector<SpeechSegment> segments, std::set<int> selected);
    void setSelectedWordIndices(std::set<int> selected);
    void setErrorMessage(std::optional<std::string> message);
    void setIsProcessing(bool value);
    void setIsBuildingPreview(bool value);
    void setIsExporting(bool value);
    void setOverallProgress(double value);
    void setStatusText(const QString& text);
    void setCurrentSubtitle(const QString& text);
    void markStart();
    // Pauses the preview player, then drops the player and the bundle.
    void dropPreview();
    void setPreviewPlayer(std::unique_ptr<Player, DeleteLater> player);
    void setPreviewBundle(std::optional<VideoEditor::ExportBundle> bundle);
    void captionTick();
    // How an operation that ended by `failure` shows it: a cancellation by `cancelledStatus` and
    // no error, any other error by `failedStatus` and its description.
    void showOperationEnd(std::exception_ptr failure, const QString& cancelledStatus, const QString& failedStatus);

    Dependencies dependencies_;
    // State fields
    std::optional<std::filesystem::path> selectedURL_;
    Language selectedLanguage_;
    bool isProcessing_ = false;
    std::vector<SpeechSegment> segments_;
    std::optional<std::string> errorMessage_;
    std::optional<TaskHandle> transcriptionTask_;
    std::set<int> selectedWordIndices_;
    SubtitleSettings subtitleSettings_;
    std::optional<VideoEditor::ExportBundle> previewBundle_;
    std::unique_ptr<Player, DeleteLater> previewPlayer_;
    bool isBuildingPreview_ = false;
    std::optional<TaskHandle> buildPreviewTask_;
    bool isExporting_ = false;
    std::optional<TaskHandle> exportTask_;
    QString currentSubtitle_;
    std::unique_ptr<QTimer> subtitleTimer_;
    double overallProgress_ = 0;
    QString statusText_ = QStringLiteral("Ready");
    std::optional<std::chrono::system_clock::time_point> processingStartTime_;
    // Services
    VideoProcessor videoProcessor_;
    SpeechService speechService_;
    VideoEditor videoEditor_;

    // What the running caption timer was started with.
    QPointer<Player> captionPlayer_;
    std::vector<SubtitleEntry> captionEntries_;
    DerivedValues announced_;
    int runningOperations_ = 0;
    // Runs while endOperations() waits; quit when the last operation ends.
    QEventLoop* endingLoop_ = nullptr;
};

} // namespace korvani
