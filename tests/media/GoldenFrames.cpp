/*
 * Boils a picture or a stretch of sound down to one line of text with Adler-32 sums, and compares
 * it with a reference file named after the library versions in use. Pictures and sound each have
 * their own References object, made at the first check and kept for the rest of the run. With
 * KORVANI_WRITE_GOLDEN=1 nothing is compared: each result replaces its entry and the file is
 * written again. Otherwise a missing file or entry fails the test, just as a changed sum does.
 */
#include "GoldenFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/adler32.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace korvani::test {

namespace {

// FFmpeg packs a version into one integer, with minor and micro in the low two bytes: 0x010203
// becomes "1.2.3".
std::string versionText(unsigned version)
{
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Only the exact value "1" turns writing on; unset, empty, "0" or "true" all leave the tests
// comparing.
bool writing()
{
    const char* value = std::getenv("KORVANI_WRITE_GOLDEN");
    return value && std::string(value) == "1";
}

// One reference file, read once; in writing mode also what this run recorded.
struct References {
    std::filesystem::path path;
    std::pair<std::string, std::string> what;  // the kind and what an entry holds, for the file's head
    std::string libraries;
    // Whether the file could be opened. An empty file counts as found, and its entries are then
    // reported missing one by one.
    bool found = false;
    // Sorted by name, so the saved order doesn't depend on the order in which the tests ran.
    std::map<std::string, std::string> entries;

    References(const std::string& fileName, std::pair<std::string, std::string> what, std::string libraries)
        : path(std::filesystem::path(KORVANI_GOLDEN_DIR) / fileName), what(std::move(what)),
          libraries(std::move(libraries))
    {
        std::ifstream in(path);
        found = bool(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            // Split at the first blank only, as the checksum text has blanks of its own: "tone
            // 48000Hz 2ch 100" gives the name "tone" and keeps the rest whole. A name must
            // therefore hold no blank and not begin with '#'.
            const auto blank = line.find(' ');
            entries[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
    }

    // Rewrites the whole file from entries, including those read from it at the start. A run of
    // only some tests keeps the other references, and an entry no test uses any more stays until
    // it is removed by hand.
    void save() const
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::trunc);
        out << "# Golden " << what.first << " for " << libraries << ": " << what.second << ".\n"
            << "# Written by the golden tests run with KORVANI_WRITE_GOLDEN=1.\n";
        for (const auto& [name, checksum] : entries)
            out << name << " " << checksum << "\n";
    }

    std::string writeHint() const
    {
        return "To take the references from this build, run the golden tests with KORVANI_WRITE_GOLDEN=1\n"
               "(KORVANI_WRITE_GOLDEN=1 ctest --test-dir build -R test_media_golden), look at what changed, and\n"
               "commit " + path.string() + ".";
    }

    // told belongs to the caller and lasts across calls, which is how the long hint for a missing
    // file is printed once per kind.
    void expect(const std::string& name, const std::string& actual, bool& told)
    {
        if (writing()) {
            entries[name] = actual;
            // Saved after each entry, so what was recorded so far is on disk even if a later test
            // crashes.
            save();
            return;
        }
        if (!found) {
            // The whole hint once; every entry still fails.
            ADD_FAILURE() << "No golden references for " << libraries << ": " << path << " is missing.\n"
                          << (told ? "See the first failure for how to write it." : writeHint());
            told = true;
            return;
        }
        const auto expected = entries.find(name);
        if (expected == entries.end()) {
            ADD_FAILURE() << "No golden reference \"" << name << "\" in " << path << ".\n" << writeHint();
            return;
        }
        EXPECT_EQ(expected->second, actual) << "\"" << name << "\" changed.\n"
                                            << "If the change is meant, " << writeHint();
    }
};

} // namespace

// Both versions are in the name, so after a change to either library the tests look for a
// different file.
std::string goldenFileName()
{
    return "avcodec-" + versionText(avcodec_version()) + "_swscale-" + versionText(swscale_version()) + ".txt";
}

std::string goldenSoundFileName()
{
    return "avcodec-" + versionText(avcodec_version()) + "_swresample-" + versionText(swresample_version()) + ".txt";
}

std::string soundChecksum(const std::vector<float>& interleaved, int sampleRate, int channels)
{
    // Counts samples per channel: 96000 floats in 2 channels make 48000 frames. Leftover samples
    // that don't fill a frame are dropped, and channels must not be 0.
    const size_t frames = interleaved.size() / size_t(channels);
    std::ostringstream text;
    text << sampleRate << "Hz " << channels << "ch " << frames;
    for (int c = 0; c < channels; ++c) {
        // Adler-32 starts from 1. Feeding it one float at a time gives the same sum as one pass
        // over the channel laid out on its own; channel 1 of 2 reads samples 1, 3, 5. The raw
        // bytes are summed, so the smallest change in a sample counts.
        unsigned long sum = 1;
        for (size_t n = 0; n < frames; ++n)
            sum = av_adler32_update(sum, reinterpret_cast<const uint8_t*>(&interleaved[n * size_t(channels) + size_t(c)]),
                                    sizeof(float));
        text << " " << hex(unsigned(sum));
    }
    return text.str();
}

std::string frameChecksum(const AVFrame& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc)
        return "unknown format";
    // Both lookups give null for a value they don't know, which is written as "?".
    const char* space = av_color_space_name(frame.colorspace);
    const char* range = av_color_range_name(frame.color_range);
    std::ostringstream text;
    text << frame.width << "x" << frame.height << " " << desc->name << " " << (space ? space : "?") << "/"
         << (range ? range : "?");
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        // Chroma rows are rounded up: 135 rows of 4:2:0 luma go with 68 of chroma, where a plain
        // shift would miss the last. Any fourth plane has the full height.
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
        // The bytes that hold picture, not the frame's own line size, which may include padding
        // with arbitrary contents. A yuv420p frame 108 wide has 108 bytes a row in plane 0 and 54
        // in planes 1 and 2.
        const int bytes = av_image_get_linesize(format, frame.width, plane);
        unsigned long sum = 1;
        for (int y = 0; y < rows; ++y)
            sum = av_adler32_update(sum, frame.data[plane] + ptrdiff_t(y) * frame.linesize[plane], size_t(bytes));
        text << " " << hex(unsigned(sum));
    }
    return text.str();
}

void expectGoldenFrame(const std::string& name, const AVFrame& frame)
{
    // Built at the first call only, so the file is read once and later calls add to or compare
    // with the same entries.
    static References frames(goldenFileName(), {"frames", "size, format, colour tags and the Adler-32 of each plane's visible bytes"},
                             "avcodec " + versionText(avcodec_version()) + ", swscale " + versionText(swscale_version()));
    static bool told = false;
    frames.expect(name, frameChecksum(frame), told);
}

void expectGoldenSound(const std::string& name, const std::vector<float>& interleaved, int sampleRate, int channels)
{
    static References sound(goldenSoundFileName(), {"sound", "rate, channels, frames and the Adler-32 of each channel's float samples"},
                            "avcodec " + versionText(avcodec_version()) + ", swresample " +
                                versionText(swresample_version()));
    static bool told = false;
    sound.expect(name, soundChecksum(interleaved, sampleRate, channels), told);
}

} // namespace korvani::test
