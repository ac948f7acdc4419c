#include "GoldenFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/adler32.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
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

std::string librariesText()
{
    return "avcodec " + versionText(avcodec_version()) + ", swscale " + versionText(swscale_version());
}

std::filesystem::path goldenPath() { return std::filesystem::path(KORVANI_GOLDEN_DIR) / goldenFileName(); }

bool writing()
{
    const char* value = std::getenv("KORVANI_WRITE_GOLDEN");
    return value && std::string(value) == "1";
}

// The reference file of this run, read once; in writing mode also what this run recorded.
struct References {
    bool found = false;
    std::map<std::string, std::string> entries;

    References()
    {
        std::ifstream in(goldenPath());
        found = bool(in);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            const auto blank = line.find(' ');
            entries[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
    }

    void save() const
    {
        std::filesystem::create_directories(goldenPath().parent_path());
        std::ofstream out(goldenPath(), std::ios::trunc);
        out << "# Golden frames for " << librariesText() << ": size, format, colour tags and the Adler-32\n"
            << "# of each plane's visible bytes. Written by the golden frame tests run with KORVANI_WRITE_GOLDEN=1.\n";
        for (const auto& [name, checksum] : entries)
            out << name << " " << checksum << "\n";
    }
};

References& references()
{
    static References loaded;
    return loaded;
}

std::string writeHint()
{
    return "To take the references from this build, run the golden frame tests with KORVANI_WRITE_GOLDEN=1\n"
           "(KORVANI_WRITE_GOLDEN=1 ctest --test-dir build -R test_media_golden), look at what changed, and\n"
           "commit " + goldenPath().string() + ".";
}

} // namespace

std::string goldenFileName()
{
    return "avcodec-" + versionText(avcodec_version()) + "_swscale-" + versionText(swscale_version()) + ".txt";
}

std::string frameChecksum(const AVFrame& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc)
        return "unknown format";
    const char* space = av_color_space_name(frame.colorspace);
    const char* range = av_color_range_name(frame.color_range);
    std::ostringstream text;
    text << frame.width << "x" << frame.height << " " << desc->name << " " << (space ? space : "?") << "/"
         << (range ? range : "?");
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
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
    References& golden = references();
    const std::string actual = frameChecksum(frame);
    if (writing()) {
        golden.entries[name] = actual;
        golden.save();
        return;
    }
    if (!golden.found) {
        // The whole hint once; every picture still fails.
        static bool told = false;
        ADD_FAILURE() << "No golden frames for " << librariesText() << ": " << goldenPath() << " is missing.\n"
                      << (told ? "See the first failure for how to write it." : writeHint());
        told = true;
        return;
    }
    const auto expected = golden.entries.find(name);
    if (expected == golden.entries.end()) {
        ADD_FAILURE() << "No golden frame \"" << name << "\" in " << goldenPath() << ".\n" << writeHint();
        return;
    }
    EXPECT_EQ(expected->second, actual) << "The picture \"" << name << "\" changed.\n"
                                        << "If the change is meant, " << writeHint();
}

} // namespace korvani::test
