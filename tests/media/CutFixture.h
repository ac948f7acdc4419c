#pragma once

// Cuts built by hand the way the editor builds them: a pre-roll of up to 0.25 s before the
// first word, the words end to end, fades at the cut points, and the picture turned, scaled
// to cover 1080 × 1920 and centred.

#include "media/model/AudioMix.h"
#include "media/model/Composition.h"
#include "media/export/ExportSession.h"
#include "media/model/VideoComposition.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvani::test {

struct Word {
    double start;
    double end;
};

struct Cut {
    std::shared_ptr<Composition> composition;
    VideoComposition videoComposition;
    std::optional<AudioMix> audioMix;
    MediaTime preroll = MediaTime::zero();
    std::vector<MediaTime> cutPoints;  // on the composition's timeline
};

Cut makeCut(const std::filesystem::path& source, const std::vector<Word>& words, Size renderSize = {1080, 1920});

// Runs a session to its end with the cut's video composition and audio mix, the pre-roll left
// out; returns the session after its completion ran.
std::shared_ptr<ExportSession> exportCut(const Cut& cut, const std::filesystem::path& output);

// Waits for the completion of an already started session (at most `timeout`).
bool waitForCompletion(const std::atomic<int>& completions, std::chrono::milliseconds timeout);

// Decoded output: grey pictures scaled to `width` × `height`, and the first channel's float samples.
std::vector<std::vector<uint8_t>> greyFrames(const std::filesystem::path& file, int width, int height);
std::vector<float> monoSamples(const std::filesystem::path& file, int sampleRate);
// RGB pixels of the frame at `seconds`, at the file's size.
std::vector<uint8_t> rgbFrame(const std::filesystem::path& file, double seconds, int width, int height);

// Threads of this process, and their names.
int threadCount();
std::set<std::string> threadNames();

} // namespace korvani::test
