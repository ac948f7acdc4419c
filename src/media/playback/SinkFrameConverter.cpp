/*
 * Converts a picture to RGBA at its own size and returns it as a timed QVideoFrame. Each call
 * fetches the cached scaler, sets its matrix and ranges, scales into an intermediate frame and
 * copies that into the mapped video frame. A change of size replaces the intermediate frame.
 */
#include "SinkFrameConverter.h"

#include "media/model/Asset.h"

#include <QVideoFrameFormat>

#include <cmath>
#include <cstring>

namespace korvani {

namespace {

// Rounds to the nearest microsecond: 1/30 s becomes 33333.
int64_t microseconds(const MediaTime& t)
{
    return static_cast<int64_t>(std::llround(t.seconds() * 1e6));
}

// The coefficients a player of the exported file decodes with: the picture's own matrix,
// BT.601 when it names none that swscale knows.
const int* coefficientsOf(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return sws_getCoefficients(space);
    default:
        return sws_getCoefficients(SWS_CS_DEFAULT);
    }
}

} // namespace

QVideoFrame SinkFrameConverter::convert(const AVFrame& picture, const MediaTime& time, const MediaTime& duration)
{
    const int width = picture.width, height = picture.height;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    // The call either returns the context it is given or frees it and makes another, so ownership
    // is released to it and taken back with the result.
    sws_.reset(sws_getCachedContext(sws_.release(), width, height, format, width, height, AV_PIX_FMT_RGBA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_)
        throw MediaError("The picture can’t be converted.");
    const int* table = coefficientsOf(picture.colorspace);
    // Set on each call, because a reused context still has the matrix and range of the previous
    // picture. The output is full range; 1 << 16 is 1.0 in 16.16 fixed point, which leaves
    // contrast and saturation unchanged.
    if (sws_setColorspaceDetails(sws_.get(), table, picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0, table, 1, 0,
                                 1 << 16, 1 << 16) < 0)
        throw MediaError("The picture can’t be converted.");

    if (!rgb_ || rgb_->width != width || rgb_->height != height) {
        rgb_ = ff::makeFrame();
        if (rgb_) {
            rgb_->format = AV_PIX_FMT_RGBA;
            rgb_->width = width;
            rgb_->height = height;
        }
        if (!rgb_ || av_frame_get_buffer(rgb_.get(), 64) < 0) {
            // Width and height are already set, so a frame kept without its buffer would pass the
            // size check on the next call.
            rgb_.reset();
            throw MediaError("The picture can’t be converted.");
        }
    }
    if (sws_scale(sws_.get(), picture.data, picture.linesize, 0, height, rgb_->data, rgb_->linesize) < 0)
        throw MediaError("The picture can’t be converted.");

    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    uchar* to = frame.bits(0);
    // Row strides can differ between the two buffers, so each row is copied alone and without its
    // padding: 1918 pixels are 7672 bytes.
    const size_t bytes = size_t(width) * 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(to + ptrdiff_t(row) * frame.bytesPerLine(0), rgb_->data[0] + ptrdiff_t(row) * rgb_->linesize[0],
                    bytes);
    frame.unmap();
    frame.setStartTime(microseconds(time));
    frame.setEndTime(microseconds(time + duration));
    return frame;
}

} // namespace korvani
