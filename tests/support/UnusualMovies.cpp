/*
 * Builds the odd and broken movies in two ways. Movies with unusual but valid streams are
 * synthesised by ffmpeg from filter expressions, so the moment, place or level of each feature is
 * known exactly. Broken ones start as a valid movie whose bytes are read back and written out
 * shortened; the box helpers find the offsets at which to cut. Sources and intermediates stay in
 * the folder beside the results.
 */
#include "UnusualMovies.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

namespace korvani::test {

namespace {

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The length is passed explicitly, so zero bytes in the content are
// kept.
void writeAll(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// `offset` counts from the start of the file, not of the parent box, and `size` includes the
// 8-byte header. The contents therefore run from offset + 8 to offset + size, which is the range
// to pass to boxesIn() to go one level down.
struct Box {
    size_t offset;
    size_t size;
    std::string type;
};

// The boxes one after another from `from` to `to` (32-bit sizes, as ffmpeg writes short movies).
std::vector<Box> boxesIn(const std::string& bytes, size_t from, size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        // The cast to uint8_t comes first because char may be signed, and a byte such as 0xF0
        // would otherwise spread its sign over the higher bits.
        const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[from + i])); };
        // Sizes are big-endian: the bytes 00 00 00 20 give 32, so the next box starts 32 bytes
        // further on.
        const size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // A size below the header's own 8 bytes cannot be stepped over; 0 would keep the loop in
        // place forever.
        if (size < 8)
            break;
        boxes.push_back({from, size, bytes.substr(from + 4, 4)});
        from += size;
    }
    return boxes;
}

// Returns the first match as a reference into `boxes`, so callers that pass a temporary list must
// copy the Box in the same statement. Without a match the test fails and the first box stands in,
// which requires a list that is not empty.
const Box& find(const std::vector<Box>& boxes, const std::string& type)
{
    for (const Box& box : boxes)
        if (box.type == type)
            return box;
    ADD_FAILURE() << "no " << type << " box";
    return boxes.front();
}

} // namespace

std::filesystem::path makeLateStreamMovie(const std::filesystem::path& folder, bool lateSound, double delay)
{
    const std::string tag = lateSound ? "late-sound" : "late-picture";
    const double pictureDelay = lateSound ? 0 : delay, soundDelay = lateSound ? delay : 0;
    const auto seconds = [](double s) { return std::to_string(s); };
    const auto picture = folder / (tag + "-picture.mp4");
    // The commas inside the expression are escaped because a bare comma separates filters.
    ffmpeg({"-f", "lavfi", "-i", "color=black:size=64x64:rate=50:duration=" + seconds(5 - pictureDelay), "-vf",
            "geq=lum='if(gte(T\\," + seconds(4.3 - pictureDelay) + ")\\,235\\,60)':cb=128:cr=128", "-c:v",
            "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", picture.string()});
    const auto sound = folder / (tag + "-sound.wav");
    ffmpeg({"-f", "lavfi", "-i",
            "aevalsrc='0.8*sin(2*PI*1000*t)*between(t\\," + seconds(4.5 - soundDelay) + "\\," +
                seconds(4.7 - soundDelay) + ")':s=44100:d=" + seconds(5 - soundDelay),
            sound.string()});
    const auto file = folder / (tag + ".mov");
    // An -itsoffset applies to the input named after it, so each must stand before its own -i. PCM
    // sound adds no encoder delay that would move the beep.
    ffmpeg({"-itsoffset", seconds(pictureDelay), "-i", picture.string(), "-itsoffset", seconds(soundDelay), "-i",
            sound.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le", file.string()});
    return file;
}

// The centre (639, 359) is half of 1278 × 718, and 22500 is 150 squared. Horizontal distances are
// scaled by 4/3 before the test, so the edge lies 112.5 stored pixels from the centre sideways and
// 150 upwards. setsar only marks the pixel shape and resamples nothing.
std::filesystem::path makeNonSquarePixelMovie(const std::filesystem::path& folder)
{
    const auto file = folder / "four-by-three-pixels.mp4";
    // The circle's stored width is three quarters of its height.
    ffmpeg({"-f", "lavfi", "-i", "color=black:size=1278x718:rate=5:duration=1", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=1", "-vf",
            "geq=lum='if(lte(pow((X-639)*4/3\\,2)+pow(Y-359\\,2)\\,22500)\\,235\\,16)':cb=128:cr=128,"
            "setsar=4/3",
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", file.string()});
    return file;
}

std::filesystem::path makeSurroundMovie(const std::filesystem::path& folder, double peak)
{
    // The peak is part of the name, so movies of different levels can share a folder; 0.5 gives
    // "surround-0.500000.mov".
    const auto file = folder / ("surround-" + std::to_string(peak) + ".mov");
    const std::string tone = std::to_string(peak) + "*sin(2*PI*440*t)";
    // aevalsrc takes one expression per channel, separated by "|"; the count must match the 5.1
    // layout.
    std::string channels = tone;
    for (int c = 1; c < 6; ++c)
        channels += "|" + tone;
    ffmpeg({"-f", "lavfi", "-i", "color=gray:size=64x64:rate=10:duration=1", "-f", "lavfi", "-i",
            "aevalsrc='" + channels + "':c=5.1:s=48000:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
            "yuv420p", "-c:a", "pcm_s16le", file.string()});
    return file;
}

std::vector<DamagedMovie> makeUnreadableMovies(const std::filesystem::path& folder)
{
    const auto whole = makeVideo(folder / "whole.mp4", {.width = 160, .height = 90, .seconds = 2});
    const std::string bytes = readAll(whole);
    // Each search covers the contents of the box found before it, going from moov through trak and
    // mdia to minf.
    const Box moov = find(boxesIn(bytes, 0, bytes.size()), "moov");
    const auto inMoov = boxesIn(bytes, moov.offset + 8, moov.offset + moov.size);
    const Box firstTrack = find(inMoov, "trak");
    const Box media = find(boxesIn(bytes, firstTrack.offset + 8, firstTrack.offset + firstTrack.size), "mdia");
    const Box mediaInfo = find(boxesIn(bytes, media.offset + 8, media.offset + media.size), "minf");

    std::string garbage(64 * 1024, '\0');
    // The pattern is computed, so the file is the same on every run; byte 1, for instance, is 7919
    // & 0xff = 239.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + i / 13) & 0xff);
    // The cuts leave the size fields alone, so an enclosing box still states its full length
    // although the file ends inside it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"garbage.mp4", garbage},
        {"empty.mp4", ""},
        {"no-index.mp4", bytes.substr(0, moov.offset)},
        {"no-tracks.mp4", bytes.substr(0, firstTrack.offset)},
        {"no-samples.mp4", bytes.substr(0, mediaInfo.offset)},
    };
    std::vector<DamagedMovie> movies;
    for (const auto& [name, content] : cases) {
        writeAll(folder / name, content);
        // Dropping the four characters of ".mp4" leaves the label, such as "no-index"; every case
        // name needs that ending.
        movies.push_back({name.substr(0, name.size() - 4), folder / name});
    }
    return movies;
}

std::filesystem::path cutShort(const std::filesystem::path& movie, double kept)
{
    const auto fastStart = movie.parent_path() / ("fast-start-" + movie.filename().string());
    // With the index in front, the cut takes media instead. `kept` must be large enough to spare
    // the whole index.
    ffmpeg({"-i", movie.string(), "-c", "copy", "-movflags", "+faststart", fastStart.string()});
    const std::string bytes = readAll(fastStart);
    const auto file = movie.parent_path() / ("cut-short-" + movie.filename().string());
    writeAll(file, bytes.substr(0, size_t(double(bytes.size()) * kept)));
    return file;
}

std::filesystem::path makeCutShortMovie(const std::filesystem::path& folder)
{
    return cutShort(makeVideo(folder / "long.mp4", {.width = 160, .height = 90, .seconds = 10}), 0.5);
}

} // namespace korvani::test
