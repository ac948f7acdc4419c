/*
 * Connects the QML views to the editor state and its three operations. Readers turn the state into
 * Qt values, edits go through the state's setters, and the state's signals are passed on to the
 * views. Values computed from several sources are compared with the snapshot last announced, so
 * their signals come only when a value differs. On destruction signals are blocked first, then the
 * operations are stopped and waited for while the members they use still exist.
 */
#include "ContentView.h"
#include "Theme.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvani {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Goes through the JSON encoding, so the map has the same keys that setStyleValue() accepts.
QVariantMap toMap(const SubtitleSettings& settings)
{
    return QJsonDocument::fromJson(settings.encode()).object().toVariantMap();
}

// Replaces an empty clock, so now_ can be called without a check.
ContentView::Clock orSystemClock(ContentView::Clock now)
{
    return now ? std::move(now) : ContentView::Clock([] { return std::chrono::system_clock::now(); });
}

} // namespace

// Members are built in the order the class declares them, so the clock, the state and the services
// must stay declared ahead of the operations that are handed them. The first snapshot is taken
// last, which lets the first notifyDerived() compare with the real starting values.
ContentView::ContentView(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      now_(orSystemClock(std::move(dependencies.now))),
      videoProcessor_(this),
      speechService_(dependencies.speechAuthorization ? SpeechService(dependencies.speechAuthorization, {}, this)
                                                      : SpeechService(this)),
      videoEditor_(this),
      transcription_(state_, dependencies.filePanels, videoProcessor_, speechService_, now_),
      previewBuild_(state_, videoEditor_, now_),
      export_(state_, dependencies.filePanels, videoEditor_, now_),
      captions_(state_)
{
    relaySignals();
    announced_ = derivedValues();
}

ContentView::~ContentView()
{
    // The views are gone by now: nobody hears the state that is going away.
    blockSignals(true);
    endOperations();
}

void ContentView::relaySignals()
{
    connect(&state_, &EditorState::selectedURLChanged, this, &ContentView::selectedURLChanged);
    connect(&state_, &EditorState::selectedLanguageChanged, this, &ContentView::selectedLanguageChanged);
    connect(&state_, &EditorState::segmentsChanged, this, &ContentView::segmentsChanged);
    connect(&state_, &EditorState::errorMessageChanged, this, &ContentView::errorMessageChanged);
    connect(&state_, &EditorState::selectedWordIndicesChanged, this, &ContentView::selectedWordIndicesChanged);
    connect(&state_, &EditorState::selectionChanged, this, &ContentView::selectionChanged);
    connect(&state_, &EditorState::subtitleSettingsChanged, this, &ContentView::subtitleSettingsChanged);
    connect(&state_, &EditorState::previewBundleChanged, this, &ContentView::previewBundleChanged);
    connect(&state_, &EditorState::previewPlayerChanged, this, &ContentView::previewPlayerChanged);
    connect(&state_, &EditorState::currentSubtitleChanged, this, &ContentView::currentSubtitleChanged);
    connect(&state_, &EditorState::overallProgressChanged, this, &ContentView::overallProgressChanged);
    connect(&state_, &EditorState::statusTextChanged, this, &ContentView::statusTextChanged);
    connect(&transcription_, &Operation::busyChanged, this, &ContentView::isProcessingChanged);
    connect(&previewBuild_, &Operation::busyChanged, this, &ContentView::isBuildingPreviewChanged);
    connect(&export_, &Operation::busyChanged, this, &ContentView::isExportingChanged);
    // What the derived values are made of.
    for (auto changed : {&EditorState::selectedURLChanged, &EditorState::overallProgressChanged,
                         &EditorState::processingStartTimeChanged})
        connect(&state_, changed, this, &ContentView::notifyDerived);
    // The list type is spelled out because the three pointers have different types, which a plain
    // braced list could not deduce. Slots run in the order they were connected, so the plain
    // relays above fire before the derived signals.
    for (Operation* operation : std::initializer_list<Operation*>{&transcription_, &previewBuild_, &export_})
        connect(operation, &Operation::busyChanged, this, &ContentView::notifyDerived);
}

// The operations resume on the event loop and write the state and call the services: they are
// cancelled and run to their ends here, where they also release what they took (threads,
// temporary files), before any of it goes.
void ContentView::endOperations()
{
    const std::initializer_list<Operation*> operations{&transcription_, &previewBuild_, &export_};
    for (Operation* operation : operations)
        operation->stop();
    captions_.stop();
    // A preview build waits on its player; a player that goes ends those waits.
    state_.deletePreviewPlayer();
    const auto running = [&] {
        return std::any_of(operations.begin(), operations.end(), [](Operation* o) { return o->isRunning(); });
    };
    // With nothing running no further end would be signalled, and the loop below would never quit.
    if (!running())
        return;
    // The loop is also the context object of the connections below, so they go away with it.
    QEventLoop loop;
    for (Operation* operation : operations)
        connect(operation, &Operation::ended, &loop, [&] {
            // Quits only when none is left running, so the first operation to end does not cut
            // short the wait for the others.
            if (!running())
                loop.quit();
        });
    loop.exec();
}

// Actions

void ContentView::stopFromExportCard()
{
    if (isBuildingPreview())
        stopBuildPreview();
    else
        stopExport();
}

// Derived values

std::optional<std::string> ContentView::etaText() const
{
    const auto& start = state_.processingStartTime();
    if (!isAnyActive() || !start)
        return std::nullopt;
    const double p = state_.overallProgress();
    // Progress of 5% or less gives no estimate. Written as a negation, the test turns away NaN
    // too.
    if (!(p > 0.05))
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now_() - *start).count();
    // Assumes the average pace so far holds: 30 s spent on a progress of 0.25 means 120 s in all,
    // so 90 s remain and the text reads ~1m 30s left. The floor of 0 covers progress above 1 and a
    // clock that was set back.
    const double remaining = std::max(elapsed / p - elapsed, 0.0);
    if (remaining < 5)
        return "Almost done…";
    if (remaining < 60)
        return "~" + std::to_string(static_cast<long long>(remaining)) + "s left";
    // Fractions are cut off rather than rounded, so the seconds part stays between 0 and 59.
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
    const double p = state_.overallProgress();
    // A running operation wins over the progress value, so the finished colour shows only once
    // nothing runs.
    if (isAnyActive())
        return Theme::accent();
    // Only exactly 1.0 counts as finished. With nothing running, a progress left at 0.4 falls
    // through to orange, and 0 gives the faint white.
    if (p == 1.0)
        return Theme::successGreen();
    if (p > 0)
        return rgb(1.0, 0.584, 0.0);   // the standard orange
    return rgb(1, 1, 1, 0.25);
}

double ContentView::barWidth(double totalWidth) const
{
    const double p = state_.overallProgress();
    // Any progress shows at least 10 units of bar: for a total of 200, a progress of 0.02 would be
    // 4 and becomes 10, while 0.5 gives 100.
    return p > 0 ? std::max(totalWidth * p, 10.0) : 0.0;
}

QString ContentView::phaseLabel() const
{
    if (isExporting())
        return QStringLiteral("Exporting video");
    if (isBuildingPreview())
        return QStringLiteral("Building preview");
    // Without an export or a preview build the label follows progress alone, whether or not a
    // transcription is running.
    if (state_.overallProgress() < 0.3)
        return QStringLiteral("Extracting audio");
    return QStringLiteral("Transcribing");
}

QString ContentView::emptyStateText() const
{
    if (!state_.selectedURL())
        return QStringLiteral("Load a video to get started.");
    if (isProcessing())
        return QStringLiteral("Transcribing…");
    return QStringLiteral("Press Transcribe to start.");
}

QString ContentView::exportDurationText() const
{
    const double d = selectedDuration();
    // QString::number always writes a point, whatever the user's locale says.
    if (d < 60)
        return QString::number(d, 'f', 1) + QLatin1Char('s');
    // Whole seconds are cut, not rounded: 125.9 becomes 125, which splits into 2 and 5 and is
    // padded to 2:05.
    const long long whole = static_cast<long long>(d);
    return QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

ContentView::DerivedValues ContentView::derivedValues() const
{
    // The struct is filled by position, so this order must follow the order of its fields.
    return {isAnyActive(), dotColor(), phaseLabel(), emptyStateText(), etaText()};
}

// Runs only when one of the connected signals arrives. The remaining time also depends on the
// clock, but time passing does not announce a new text by itself.
void ContentView::notifyDerived()
{
    const DerivedValues current = derivedValues();
    // The new snapshot is stored before any signal goes out. A handler that changes the state and
    // leads back here then compares with the current values instead of announcing the same change
    // again.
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

// State as QML values

QString ContentView::selectedURLText() const
{
    return state_.selectedURL() ? QString::fromStdString(state_.selectedURL()->string()) : QString();
}

QString ContentView::selectedFileName() const
{
    return state_.selectedURL() ? QString::fromStdString(state_.selectedURL()->filename().string()) : QString();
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
    return QString::fromStdString(state_.selectedLanguage().id);
}

// Refused while an operation runs. An id that matches no language leaves the selection as it was.
void ContentView::setSelectedLanguageId(const QString& id)
{
    if (isAnyActive())
        return;
    for (const Language& language : languages())
        if (language.id == id.toStdString())
            state_.setSelectedLanguage(language);
}

QVariantList ContentView::segmentList() const
{
    QVariantList list;
    for (const SpeechSegment& word : state_.segments())
        list.append(QVariantMap{{"text", QString::fromStdString(word.text)}, {"start", word.start}, {"end", word.end}});
    return list;
}

QString ContentView::errorMessageText() const
{
    return state_.errorMessage() ? QString::fromStdString(*state_.errorMessage()) : QString();
}

QVariantList ContentView::selectedWordIndexList() const
{
    QVariantList list;
    for (int index : state_.selectedWordIndices())
        list.append(index);
    return list;
}

QVariantMap ContentView::subtitleSettingsMap() const
{
    return toMap(state_.subtitleSettings());
}

void ContentView::setTextColor(const QColor& color)
{
    // Edits a copy and hands the whole record back, so the change passes through the state's
    // setter.
    SubtitleSettings edited = state_.subtitleSettings();
    edited.setTextColor(color);
    state_.setSubtitleSettings(edited);
}

void ContentView::setShadowColor(const QColor& color)
{
    SubtitleSettings edited = state_.subtitleSettings();
    edited.setShadowColor(color);
    state_.setSubtitleSettings(edited);
}

QVariantList ContentView::previewSubtitleEntries() const
{
    QVariantList list;
    if (state_.previewBundle())
        for (const SubtitleEntry& entry : state_.previewBundle()->subtitleEntries)
            list.append(QVariantMap{{"start", entry.start}, {"end", entry.end}, {"text", QString::fromStdString(entry.text)}});
    return list;
}

QVariantMap ContentView::previewSubtitleSettings() const
{
    // These are the settings stored in the bundle, not the current ones that the style edits
    // change.
    return state_.previewBundle() ? toMap(state_.previewBundle()->subtitleSettings) : QVariantMap();
}

// Words card

void ContentView::selectAll()
{
    if (isAnyActive())
        return;
    std::set<int> all;
    // A word's index is its position in segments(), so three segments give the set 0, 1, 2.
    for (int i = 0; i < int(state_.segments().size()); ++i)
        all.insert(i);
    state_.setSelectedWordIndices(std::move(all));
}

void ContentView::selectNone()
{
    if (isAnyActive())
        return;
    state_.setSelectedWordIndices({});
}

void ContentView::toggleWord(int index)
{
    // The range check keeps the selection to positions that exist in segments(), even if a view
    // passes an outdated index.
    if (isAnyActive() || index < 0 || index >= int(state_.segments().size()))
        return;
    std::set<int> selected = state_.selectedWordIndices();
    // erase() returns the number of entries removed, so 0 means the word was not selected and is
    // added. From 1 and 4, toggling 4 leaves 1, and toggling 2 gives 1, 2 and 4.
    if (!selected.erase(index))
        selected.insert(index);
    state_.setSelectedWordIndices(std::move(selected));
}

// Subtitle style card

void ContentView::setStyleValue(const QString& key, const QVariant& value)
{
    // One field is changed by a round trip: the settings are encoded to JSON, the field is
    // replaced and the record is decoded again. A key the encoding does not contain is ignored, so
    // no new field can be added this way.
    QJsonObject fields = QJsonDocument::fromJson(state_.subtitleSettings().encode()).object();
    if (!fields.contains(key))
        return;
    fields[key] = QJsonValue::fromVariant(value);
    try {
        state_.setSubtitleSettings(SubtitleSettings::decode(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    } catch (const Error&) {
        // A value of the wrong type for its field leaves the style as it is.
    }
}

void ContentView::chooseFontFamily(const QString& family)
{
    const std::string name = family.toStdString();
    if (name == state_.subtitleSettings().fontFamilyName)
        return;
    SubtitleSettings edited = state_.subtitleSettings();
    edited.fontFamilyName = name;
    // The family is stored before its face is looked up, so the state briefly holds the new family
    // with the old face. If the family has no faces, that is also the final result.
    state_.setSubtitleSettings(edited);
    // The family change handler: the heaviest face of the new family, else the face as it was.
    const auto faces = SubtitleSettings::weights(name);
    if (!faces.empty()) {
        // Takes the last entry as the heaviest, which relies on weights() listing the faces from
        // light to heavy.
        edited.fontPostscriptName = faces.back().second;
        state_.setSubtitleSettings(edited);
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
