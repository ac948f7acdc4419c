#pragma once

// Pictures checked against checksums kept per FFmpeg version in tests/media/golden, in the way of
// FFmpeg's own framecrc tests: one changed pixel changes a checksum. The references hold for the
// libavcodec and libswscale they were taken with; swscale's SIMD paths may round differently on
// another CPU, so the file also names the CPU flags it was taken with.

extern "C" {
#include <libavutil/frame.h>
}

#include <string>

namespace korvani::test {

// The frame's size, format, colour tags and the Adler-32 of each plane's visible bytes:
// "64x40 yuv420p smpte170m/tv 0x1234abcd 0x… 0x…".
std::string frameChecksum(const AVFrame& frame);

// The reference file of the libraries this binary runs with, e.g.
// "avcodec-59.37.100_swscale-6.7.100.txt".
std::string goldenFileName();

// Fails the test when the checksum of `frame` differs from the reference named `name`, or when
// there is none. With KORVANI_WRITE_GOLDEN=1 in the environment it records the checksum in the
// reference file instead, keeping the other entries (remove the file first to drop the entries
// of pictures no test takes any more).
void expectGoldenFrame(const std::string& name, const AVFrame& frame);

} // namespace korvani::test
