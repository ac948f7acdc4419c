// The cost of handing one rendered picture to the video sink, run by hand on a quiet machine:
// the RGB conversion of a yuv420p picture at the export's size and at preview sizes, against
// a plain copy of its planes into a YUV frame (what the sink would take without conversion).

#include "media/render/PictureDrawer.h"
#include "media/playback/SinkFrameConverter.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace korvani;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds per call of `fn`, the best of five runs of `count` calls.
double perCall(int count, const std::function<void()>& fn)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
            fn();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count);
    }
    return best;
}

QVideoFrame planeCopy(const AVFrame& picture)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(picture.width, picture.height), QVideoFrameFormat::Format_YUV420P));
    frame.map(QVideoFrame::WriteOnly);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? picture.height / 2 : picture.height;
        const int bytes = plane ? picture.width / 2 : picture.width;
        for (int row = 0; row < rows; ++row)
            std::memcpy(frame.bits(plane) + row * frame.bytesPerLine(plane),
                        picture.data[plane] + row * picture.linesize[plane], bytes);
    }
    frame.unmap();
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const auto& [width, height] : {std::pair{1080, 1920}, {540, 960}, {270, 480}}) {
        ff::Frame picture = makeVideoFrame(width, height);
        picture->colorspace = AVCOL_SPC_BT709;
        picture->color_range = AVCOL_RANGE_MPEG;
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < (plane ? height / 2 : height); ++row)
                for (int x = 0; x < (plane ? width / 2 : width); ++x)
                    picture->data[plane][row * picture->linesize[plane] + x] = uint8_t(16 + (x + row + 40 * plane) % 220);
        SinkFrameConverter converter;
        const MediaTime t = MediaTime::zero(), d(1, 30);
        const double rgb = perCall(100, [&] { converter.convert(*picture, t, d); });
        const double copy = perCall(100, [&] { planeCopy(*picture); });
        std::printf("%4d × %4d: RGB frame %.3f ms, YUV plane copy %.3f ms\n", width, height, rgb, copy);
    }
    return 0;
}
