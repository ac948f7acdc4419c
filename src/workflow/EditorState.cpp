/*
 * Holds the editor's shared fields and turns writes to them into Qt signals. Setters that go
 * through store() compare first, so an equal value raises no signal; the source path, the words,
 * the start time and the preview follow rules of their own. The selection is a set of indices into
 * the word list, and the selected words and their duration are worked out from both on each call.
 * The preview player is owned here and deleted later through the event loop, except on the
 * teardown path.
 */
#include "EditorState.h"

#include "base/Error.h"

#include <algorithm>

namespace korvani {

namespace {

// Stores `value` in `field`; whether it changed.
template <typename T>
bool store(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void EditorState::DeleteLater::operator()(Player* player) const
{
    player->deleteLater();
}

const std::vector<Language>& EditorState::languages()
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

// The first table entry is the initial language, so reordering the table changes the default.
EditorState::EditorState() : selectedLanguage_(languages().front()), subtitleSettings_(SubtitleSettings::load()) {}

EditorState::~EditorState()
{
    // Left to the unique_ptr, the player would only be scheduled for deletion by DeleteLater.
    deletePreviewPlayer();
}

std::vector<SpeechSegment> EditorState::selectedSegments() const
{
    std::vector<SpeechSegment> result;
    result.reserve(selectedWordIndices_.size());
    for (int index : selectedWordIndices_)  // std::set iterates in ascending order
        result.push_back(segments_[size_t(index)]);
    return result;
}

double EditorState::selectedDuration() const
{
    double total = 0;
    for (int index : selectedWordIndices_) {
        // Indices are not range-checked, so each one must lie within segments_.
        const SpeechSegment& word = segments_[size_t(index)];
        // Words at 1.0–1.5 and 3.0–2.8 total 0.5, not 0.3.
        total += std::max(word.end - word.start, 0.0);
    }
    return total;
}

void EditorState::setSelectedURL(std::optional<std::filesystem::path> url)
{
    selectedURL_ = std::move(url);
    emit selectedURLChanged();
}

void EditorState::setSelectedLanguage(const Language& language)
{
    if (store(selectedLanguage_, language))
        emit selectedLanguageChanged();
}

void EditorState::setWords(std::vector<SpeechSegment> segments, std::set<int> selected)
{
    segments_ = std::move(segments);
    selectedWordIndices_ = std::move(selected);
    // Both members are replaced before the first signal, so a slot that calls selectedSegments()
    // finds indices and words that belong together.
    emit segmentsChanged();
    emit selectedWordIndicesChanged();
    emit selectionChanged();
}

void EditorState::setSelectedWordIndices(std::set<int> selected)
{
    if (!store(selectedWordIndices_, std::move(selected)))
        return;
    emit selectedWordIndicesChanged();
    emit selectionChanged();
}

void EditorState::setErrorMessage(std::optional<std::string> message)
{
    if (store(errorMessage_, std::move(message)))
        emit errorMessageChanged();
}

void EditorState::setSubtitleSettings(const SubtitleSettings& settings)
{
    if (!store(subtitleSettings_, settings))
        return;
    emit subtitleSettingsChanged();
    // Saves the member rather than the argument: if a slot changed the settings again, the newer
    // value is what gets written.
    subtitleSettings_.save();
}

void EditorState::setPreviewBundle(std::optional<VideoEditor::ExportBundle> bundle)
{
    // Bundles are not compared, so only clearing an already empty one is silent.
    if (!bundle && !previewBundle_)
        return;
    previewBundle_ = std::move(bundle);
    emit previewBundleChanged();
}

void EditorState::setPreviewPlayer(std::unique_ptr<Player> player)
{
    if (!player && !previewPlayer_)
        return;
    // release() is needed because the two pointer types have different deleters. reset() stores
    // the new player before passing the old one to DeleteLater.
    previewPlayer_.reset(player.release());
    emit previewPlayerChanged();
}

void EditorState::deletePreviewPlayer()
{
    if (previewPlayer_)
        previewPlayer_->pause();
    // The member is already null when the destructor runs, and plain delete bypasses DeleteLater.
    // No change signal is sent.
    delete previewPlayer_.release();
}

void EditorState::setCurrentSubtitle(const QString& text)
{
    if (store(currentSubtitle_, QString(text)))
        emit currentSubtitleChanged();
}

void EditorState::setOverallProgress(double value)
{
    if (store(overallProgress_, value))
        emit overallProgressChanged();
}

void EditorState::setStatusText(const QString& text)
{
    if (store(statusText_, QString(text)))
        emit statusTextChanged();
}

void EditorState::setProcessingStartTime(std::chrono::system_clock::time_point time)
{
    processingStartTime_ = time;
    emit processingStartTimeChanged();
}

void EditorState::dropPreview()
{
    // Deletion is deferred, so without the pause the old player could go on playing until the
    // event loop gets to it.
    if (previewPlayer_)
        previewPlayer_->pause();
    setPreviewPlayer(nullptr);
    setPreviewBundle(std::nullopt);
}

void EditorState::showOperationEnd(std::exception_ptr failure, const QString& cancelledStatus,
                                   const QString& failedStatus)
{
    try {
        // Rethrowing lets the handlers sort the failure by type, first match first; `failure` must
        // not be null. A cancellation leaves the current error message as it was.
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        setStatusText(cancelledStatus);
    } catch (const Error& error) {
        setStatusText(failedStatus);
        setErrorMessage(error.description());
    } catch (const std::exception& error) {
        setStatusText(failedStatus);
        setErrorMessage(error.what());
    }
}

} // namespace korvani
