/*
 * Lets tests call the builder steps of VideoEditor directly and wraps one complete build in a
 * single call. build() runs the builder on a file and stores the result or the exception beside
 * the printed lines, so that a test can examine the output of a failed build as well.
 */
#pragma once

#include "composition/VideoEditor.h"
#include "media/model/Asset.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace korvani {

// The builder's private operations, for the tests.
class VideoEditorTestPeer {
public:
    static QCoro::Task<VideoEditor::CompositionData> buildCompositionData(VideoEditor& editor, std::shared_ptr<Asset> asset,
                                                                          std::vector<SpeechSegment> segments)
    {
        return editor.buildCompositionData(std::move(asset), std::move(segments));
    }

    static VideoComposition makeVideoComposition(const VideoEditor& editor, const CompositionTrack& track, Size naturalSize,
                                                 AffineTransform preferredTransform, float nominalFrameRate,
                                                 MediaTime totalDuration)
    {
        return editor.makeVideoComposition(track, naturalSize, preferredTransform, nominalFrameRate, totalDuration);
    }
};

namespace test {

// One build of a real file: its result or its failure, and the lines it printed.
struct BuildOutcome {
    // After build() exactly one of data and error is set.
    std::optional<VideoEditor::CompositionData> data;
    std::exception_ptr error;
    std::vector<std::string> lines;

    // The failure, which must be of type E.
    template <typename E>
    E failure() const
    {
        EXPECT_FALSE(data.has_value()) << "the build succeeded";
        // The handler for E stands first because E may itself derive from std::exception and would
        // otherwise be taken for an unexpected failure.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected failure: " << e.what();
        }
        // Reached when there was no error or one of another type. With no E to return, throwing
        // ends the calling test.
        throw std::runtime_error("no failure of the expected type");
    }
};

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline BuildOutcome build(const std::filesystem::path& file, std::vector<SpeechSegment> words)
{
    VideoEditor editor;
    BuildOutcome outcome;
    testing::internal::CaptureStdout();
    try {
        outcome.data = await(VideoEditorTestPeer::buildCompositionData(editor, Asset::make(file), std::move(words)));
    } catch (...) {
        // Catching everything here guarantees that the capture is closed below, whatever the build
        // throws.
        outcome.error = std::current_exception();
    }
    outcome.lines = splitLines(testing::internal::GetCapturedStdout());
    return outcome;
}

// A range on the 1/600 s grid of the word times.
inline TimeRange steps600(int64_t start, int64_t length)
{
    // For example, steps600(600, 300) starts at 1 s and lasts 0.5 s.
    return {MediaTime(start, 600), MediaTime(length, 600)};
}

} // namespace test
} // namespace korvani
