#pragma once

// Pictures and sound checked against checksums kept per FFmpeg version in tests/media/golden, in
// the way of FFmpeg's own framecrc tests: one changed pixel or sample changes a checksum. The
// pictures' references hold for the libavcodec and libswscale they were taken with, the sound's
// for the libavcodec and libswresample; the tests run FFmpeg's plain C code, whose rounding does
// not depend on the processor.

extern "C" {
#include <libavutil/frame.h>
}

#include <string>
#include <vector>

namespace korvani::test {

// The frame's size, format, colour tags and the Adler-32 of each plane's visible bytes:
// "64x40 yuv420p smpte170m/tv 0x1234abcd 0x… 0x…".
std::string frameChecksum(const AVFrame& frame);

// Interleaved float sound: its rate, channels, length and the Adler-32 of each channel's bytes:
// "48000Hz 2ch 4410 0x1234abcd 0x…".
std::string soundChecksum(const std::vector<float>& interleaved, int sampleRate, int channels);

// The reference files of the libraries this binary runs with, e.g.
// "avcodec-59.37.100_swscale-6.7.100.txt" and "avcodec-59.37.100_swresample-4.7.100.txt".
std::string goldenFileName();
std::string goldenSoundFileName();

// Fails the test when the checksum of `frame` differs from the reference named `name`, or when
// there is none. With KORVANI_WRITE_GOLDEN=1 in the environment it records the checksum in the
// reference file instead, keeping the other entries (remove the file first to drop the entries
// of pictures no test takes any more).
void expectGoldenFrame(const std::string& name, const AVFrame& frame);
// The same for sound, against the sound's reference file.
void expectGoldenSound(const std::string& name, const std::vector<float>& interleaved, int sampleRate, int channels);

} // namespace korvani::test
