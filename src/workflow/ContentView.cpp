#include "ContentView.h"
#include "Theme.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace korvani {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QVariantMap toMap(const SubtitleSettings& settings)
{
    return QJsonDocument::fromJson(settings.encode()).object().toVariantMap();
}

} // namespace

void ContentView::DeleteLater::operator()(Player* player) const
{
    player->deleteLater();
}

const std::vector<Language>& ContentView::languages()
{
    static const std::vector<Language> table{
        {"ru-RU", "🇷🇺  Russian"},
        {"en-US", "🇺🇸  English (US)"},
        {"uk-UA", "🇺🇦  Ukrainian"},
        {"fr-FR", "🇫🇷  French"},
        {"de-DE", "🇩🇪  German"},
        {"es-ES", "🇪🇸  Spanish"},
        {"it-IT", "🇮🇹  Italian"},
        {"zh-CN", "🇨🇳  Chinese"},
        {"ja-JP", "🇯🇵  Japanese"},
    };
    return table;
}

ContentView::ContentView(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      selectedLanguage_(languages().front()),
      subtitleSettings_(SubtitleSettings::load()),
      speechService_(dependencies_.speechAuthorization ? SpeechService(dependencies_.speechAuthorization)
                                                       : SpeechService())
{
    announced_ = derivedValues();
}

ContentView::~ContentView()
{
    // The views are gone by now: nobody hears the state that is going away.
    blockSignals(true);
    endOperations();
}

// The operations resume on the event loop and write this state and call these services: they
// are cancelled and run to their ends here, where they also release what they took (threads,
// temporary files), before any of it goes.
void ContentView::endOperations()
{
    for (auto* task : {&transcriptionTask_, &buildPreviewTask_, &exportTask_})
        if (*task)
            (*task)->cancel();
    stopCaptionTimer();
    // A preview build waits on its player; a player that goes ends those waits.
    if (previewPlayer_)
        previewPlayer_->pause();
    delete previewPlayer_.release();
    if (runningOperations_ == 0)
        return;
    QEventLoop loop;
    endingLoop_ = &loop;
    loop.exec();
    endingLoop_ = nullptr;
}

ContentView::RunningOperation::RunningOperation(ContentView& view) : view_(view)
{
    ++view_.runningOperations_;
}

ContentView::RunningOperation::~RunningOperation()
{
    if (--view_.runningOperations_ == 0 && view_.endingLoop_)
        view_.endingLoop_->quit();
}

std::chrono::system_clock::time_point ContentView::now() const
{
    return dependencies_.now ? dependencies_.now() : std::chrono::system_clock::now();
}

// Derived values

std::vector<SpeechSegment> ContentView::selectedSegments() const
{
    std::vector<SpeechSegment> result;
    result.reserve(selectedWordIndices_.size());
    for (int index : selectedWordIndices_)  // std::set iterates in ascending order
        result.push_back(segments_[size_t(index)]);
    return result;
}

double ContentView::selectedDuration() const
{
    double total = 0;
    for (int index : selectedWordIndices_) {
        const SpeechSegment& word = segments_[size_t(index)];
        total += std::max(word.end - word.start, 0.0);
    }
    return total;
}

std::optional<std::string> ContentView::etaText() const
{
    if (!isAnyActive() || !processingStartTime_)
        return std::nullopt;
    const double p = overallProgress_;
    if (!(p > 0.05))
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now() - *processingStartTime_).count();
    const double remaining = std::max(elapsed / p - elapsed, 0.0);
    if (remaining < 5)
        return "Almost done…";
    if (remaining < 60)
        return "~" + std::to_string(static_cast<long long>(remaining)) + "s left";
    const auto minutes = static_cast<long long>(remaining / 60);
    const auto seconds = static_cast<long long>(std::fmod(remaining, 60));
    return "~" + std::to_string(minutes) + "m " + std::to_string(seconds) + "s left";
}

QString ContentView::etaTextOrEmpty() const
{
    const auto text = etaText();
    return text ? QString::fromStdString(*text) : QString();
}

QColor ContentView::dotColor() const
{
    if (isAnyActive())
        return Theme::accent();
    if (overallProgress_ == 1.0)
        return Theme::successGreen();
    if (overallProgress_ > 0)
        return rgb(1.0, 0.584, 0.0);   // the standard orange
    return rgb(1, 1, 1, 0.25);
}

double ContentView::barWidth(double totalWidth) const
{
    return overallProgress_ > 0 ? std::max(totalWidth * overallProgress_, 10.0) : 0.0;
}

QString ContentView::phaseLabel() const
{
    if (isExporting_)
        return QStringLiteral("Exporting video");
    if (isBuildingPreview_)
        return QStringLiteral("Building preview");
    if (overallProgress_ < 0.3)
        return QStringLiteral("Extracting audio");
    return QStringLiteral("Transcribing");
}

QString ContentView::emptyStateText() const
{
    if (!selectedURL_)
        return QStringLiteral("Load a video to get started.");
    if (isProcessing_)
        return QStringLiteral("Transcribing…");
    return QStringLiteral("Press Transcribe to start.");
}

QString ContentView::exportDurationText() const
{
    const double d = selectedDuration();
    // QString::number always writes a point, whatever the user's locale says.
    if (d < 60)
        return QString::number(d, 'f', 1) + QLatin1Char('s');
    const long long whole = static_cast<long long>(d);
    return QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

ContentView::DerivedValues ContentView::derivedValues() const
{
    return {isAnyActive(), dotColor(), phaseLabel(), emptyStateText(), etaText()};
}

void ContentView::notifyDerived()
{
    const DerivedValues current = derivedValues();
    const DerivedValues previous = std::exchange(announced_, current);
    if (current.isAnyActive != previous.isAnyActive)
        emit isAnyActiveChanged();
    if (current.dotColor != previous.dotColor)
        emit dotColorChanged();
    if (current.phaseLabel != previous.phaseLabel)
        emit phaseLabelChanged();
    if (current.emptyStateText != previous.emptyStateText)
        emit emptyStateTextChanged();
    if (current.etaText != previous.etaText)
        emit etaTextChanged();
}

// Writers

void ContentView::setSelectedURL(std::optional<std::filesystem::path> url)
{
    selectedURL_ = std::move(url);
    emit selectedURLChanged();
    notifyDerived();
}

void ContentView::setWords(std::vector<SpeechSegment> segments, std::set<int> selected)
{
    segments_ = std::move(segments);
    selectedWordIndices_ = std::move(selected);
    emit segmentsChanged();
    emit selectedWordIndicesChanged();
    emit selectionChanged();
}

void ContentView::setSelectedWordIndices(std::set<int> selected)
{
    if (selected == selectedWordIndices_)
        return;
    selectedWordIndices_ = std::move(selected);
    emit selectedWordIndicesChanged();
    emit selectionChanged();
}

void ContentView::setErrorMessage(std::optional<std::string> message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void ContentView::setIsProcessing(bool value)
{
    isProcessing_ = value;
    emit isProcessingChanged();
    notifyDerived();
}

void ContentView::setIsBuildingPreview(bool value)
{
    isBuildingPreview_ = value;
    emit isBuildingPreviewChanged();
    notifyDerived();
}

void ContentView::setIsExporting(bool value)
{
    isExporting_ = value;
    emit isExportingChanged();
    notifyDerived();
}

void ContentView::setOverallProgress(double value)
{
    if (value == overallProgress_)
        return;
    overallProgress_ = value;
    emit overallProgressChanged();
    notifyDerived();
}

void ContentView::setStatusText(const QString& text)
{
    if (text == statusText_)
        return;
    statusText_ = text;
    emit statusTextChanged();
}

void ContentView::setCurrentSubtitle(const QString& text)
{
    if (text == currentSubtitle_)
        return;
    currentSubtitle_ = text;
    emit currentSubtitleChanged();
}

void ContentView::markStart()
{
    processingStartTime_ = now();
    notifyDerived();
}

// The caption style: the change handler saves every change that is not equal; loading saves nothing.
void ContentView::setSubtitleSettings(const SubtitleSettings& settings)
{
    if (settings == subtitleSettings_)
        return;
    subtitleSettings_ = settings;
    emit subtitleSettingsChanged();
    subtitleSettings_.save();
}

// State as QML values

QString ContentView::selectedURLText() const
{
    return selectedURL_ ? QString::fromStdString(selectedURL_->string()) : QString();
}

QString ContentView::selectedFileName() const
{
    return selectedURL_ ? QString::fromStdString(selectedURL_->filename().string()) : QString();
}

QVariantList ContentView::languageList() const
{
    QVariantList list;
    for (const Language& language : languages())
        list.append(QVariantMap{{"id", QString::fromStdString(language.id)},
                                {"name", QString::fromStdString(language.name)}});
    return list;
}

QString ContentView::selectedLanguageId() const
{
    return QString::fromStdString(selectedLanguage_.id);
}

void ContentView::setSelectedLanguageId(const QString& id)
{
    if (isAnyActive())
        return;
    for (const Language& language : languages()) {
        if (language.id == id.toStdString() && !(language == selectedLanguage_)) {
            selectedLanguage_ = language;
            emit selectedLanguageChanged();
        }
    }
}

QVariantList ContentView::segmentList() const
{
    QVariantList list;
    for (const SpeechSegment& word : segments_)
        list.append(QVariantMap{{"text", QString::fromStdString(word.text)}, {"start", word.start}, {"end", word.end}});
    return list;
}

QString ContentView::errorMessageText() const
{
    return errorMessage_ ? QString::fromStdString(*errorMessage_) : QString();
}

QVariantList ContentView::selectedWordIndexList() const
{
    QVariantList list;
    for (int index : selectedWordIndices_)
        list.append(index);
    return list;
}

QVariantMap ContentView::subtitleSettingsMap() const
{
    return toMap(subtitleSettings_);
}

QColor ContentView::textColor() const
{
    return subtitleSettings_.textColor();
}

void ContentView::setTextColor(const QColor& color)
{
    SubtitleSettings edited = subtitleSettings_;
    edited.setTextColor(color);
    setSubtitleSettings(edited);
}

QColor ContentView::shadowColor() const
{
    return subtitleSettings_.shadowColor();
}

void ContentView::setShadowColor(const QColor& color)
{
    SubtitleSettings edited = subtitleSettings_;
    edited.setShadowColor(color);
    setSubtitleSettings(edited);
}

QVariantList ContentView::previewSubtitleEntries() const
{
    QVariantList list;
    if (previewBundle_)
        for (const SubtitleEntry& entry : previewBundle_->subtitleEntries)
            list.append(QVariantMap{{"start", entry.start}, {"end", entry.end}, {"text", QString::fromStdString(entry.text)}});
    return list;
}

QVariantMap ContentView::previewSubtitleSettings() const
{
    return previewBundle_ ? toMap(previewBundle_->subtitleSettings) : QVariantMap();
}

QObject* ContentView::previewPlayerObject() const
{
    return previewPlayer_.get();
}

// Words card

void ContentView::selectAll()
{
    if (isAnyActive())
        return;
    std::set<int> all;
    for (int i = 0; i < int(segments_.size()); ++i)
        all.insert(i);
    setSelectedWordIndices(std::move(all));
}

void ContentView::selectNone()
{
    if (isAnyActive())
        return;
    setSelectedWordIndices({});
}

void ContentView::toggleWord(int index)
{
    if (isAnyActive() || index < 0 || index >= int(segments_.size()))
        return;
    std::set<int> selected = selectedWordIndices_;
    if (!selected.erase(index))
        selected.insert(index);
    setSelectedWordIndices(std::move(selected));
}

bool ContentView::isWordSelected(int index) const
{
    return selectedWordIndices_.count(index) > 0;
}

// Subtitle style card

void ContentView::setStyleValue(const QString& key, const QVariant& value)
{
    QJsonObject fields = QJsonDocument::fromJson(subtitleSettings_.encode()).object();
    if (!fields.contains(key))
        return;
    fields[key] = QJsonValue::fromVariant(value);
    try {
        setSubtitleSettings(SubtitleSettings::decode(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    } catch (const Error&) {
        // A value of the wrong type for its field leaves the style as it is.
    }
}

void ContentView::chooseFontFamily(const QString& family)
{
    const std::string name = family.toStdString();
    if (name == subtitleSettings_.fontFamilyName)
        return;
    SubtitleSettings edited = subtitleSettings_;
    edited.fontFamilyName = name;
    setSubtitleSettings(edited);
    // The family change handler: the heaviest face of the new family, else the face as it was.
    const auto faces = SubtitleSettings::weights(name);
    if (!faces.empty()) {
        edited.fontPostscriptName = faces.back().second;
        setSubtitleSettings(edited);
    }
}

QVariantList ContentView::fontFamilies() const
{
    QVariantList list;
    for (const std::string& family : SubtitleSettings::fontFamilies())
        list.append(QString::fromStdString(family));
    return list;
}

QVariantList ContentView::weights(const QString& family) const
{
    QVariantList list;
    for (const auto& [name, postscript] : SubtitleSettings::weights(family.toStdString()))
        list.append(QVariantMap{{"name", QString::fromStdString(name)}, {"postscript", QString::fromStdString(postscript)}});
    return list;
}

} // namespace korvani
