#pragma once

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/model/VideoComposition.h"
#include "style/SubtitleSettings.h"
#include "transcription/SpeechSegment.h"
#include "base/CompletionContext.h"
#include "base/Error.h"
#include "base/TaskHandle.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvani {

class Asset;
class Layer;
class PlayerItem;

// One caption (or one word before grouping), in seconds on the composition's timeline.
struct SubtitleEntry {
    double start = 0;
    double end = 0;
    std::string text;
};

// Kinds of VideoEditor::ExportError.
enum class ExportErrorKind { exportFailed, noSegmentsSelected, noVideoTrack, compositionFailed, noContentInserted };

// Cuts the kept words out of a source into a 1080 × 1920 composition, groups captions,
// builds the caption layers, hands out preview bundles and exports. Bound to the main thread.
class VideoEditor {
public:
    class ExportError : public KindedError<ExportErrorKind> {
    public:
        static ExportError exportFailed(const std::string& reason);
        static ExportError noSegmentsSelected();
        static ExportError noVideoTrack();
        static ExportError compositionFailed();
        static ExportError noContentInserted();

    private:
        using KindedError::KindedError;
    };

    struct ExportBundle {
        std::shared_ptr<PlayerItem> previewPlayerItem;
        std::vector<SubtitleEntry> subtitleEntries;  // grouped captions
        SubtitleSettings subtitleSettings;
        std::filesystem::path videoURL;
        std::vector<SpeechSegment> segments;
        MediaTime prerollDuration;
    };

    struct CompositionData {
        std::shared_ptr<Composition> composition;
        VideoComposition videoComposition;
        std::vector<SubtitleEntry> subtitleEntries;  // one per inserted word
        std::optional<AudioMix> audioMix;
        MediaTime prerollDuration;
    };

    // Read once at the start of every export: ≥ 1 assigns the video composition, ≥ 2 the captions.
    static inline int debugStage = 2;

    // The operations' completions are dropped once `owner` is gone.
    explicit VideoEditor(QObject* owner = nullptr) : context_(owner) {}

    QCoro::Task<ExportBundle> buildBundle(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                                          SubtitleSettings subtitleSettings);

    // Returns once the file is complete; a file at `to` is replaced only then and otherwise stays
    // as it was. `onProgress` gets at most 0.99 until then, then 1.0 last, always later on the
    // main thread. Throws CancellationError when `task` is cancelled during the run.
    QCoro::Task<> exportVideo(std::filesystem::path videoURL, std::vector<SpeechSegment> segments,
                              SubtitleSettings subtitleSettings, std::filesystem::path to,
                              std::function<void(double)> onProgress, TaskHandle task);

    static std::vector<SubtitleEntry> groupSubtitleEntries(const std::vector<SubtitleEntry>& entries);
    // The caption layers of an export over the target size: (videoLayer, parentLayer).
    std::pair<std::shared_ptr<Layer>, std::shared_ptr<Layer>> buildAnimationLayer(
        const std::vector<SubtitleEntry>& subtitleEntries, const SubtitleSettings& settings) const;
    // The colour the caption layers take: the three RGB channels unchanged at alpha 1; white
    // for a colour without an RGB form.
    static QColor cgColor(const QColor& color);
    // The box a caption takes on the target frame: 86 % of its width, centred, four font sizes
    // high, moved by the vertical position from 72 px below the top (0) to 72 px above the bottom (1).
    Rect captionBox(double fontSize, double verticalPosition) const;

    Size targetSize() const { return targetSize_; }

private:
    friend class VideoEditorTestPeer;  // the tests reach the builder through it

    // The operations run on a copy of the editor held across their waits, so an editor that
    // goes away while one is suspended is never reached again.
    static QCoro::Task<ExportBundle> buildBundleWith(VideoEditor editor, std::filesystem::path videoURL,
                                                     std::vector<SpeechSegment> segments,
                                                     SubtitleSettings subtitleSettings);
    static QCoro::Task<> exportVideoWith(VideoEditor editor, std::filesystem::path videoURL,
                                         std::vector<SpeechSegment> segments, SubtitleSettings subtitleSettings,
                                         std::filesystem::path to, std::function<void(double)> onProgress,
                                         TaskHandle task);

    QCoro::Task<CompositionData> buildCompositionData(std::shared_ptr<Asset> asset, std::vector<SpeechSegment> segments);
    VideoComposition makeVideoComposition(const CompositionTrack& compositionTrack, Size naturalSize,
                                          AffineTransform preferredTransform, float nominalFrameRate,
                                          MediaTime totalDuration) const;

    const Size targetSize_{1080, 1920};
    CompletionContext context_;
};

} // namespace korvani
