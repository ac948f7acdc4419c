#include "PictureDrawer.h"

#include "media/model/Asset.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvani {

namespace {

struct Box {
    double x0, y0, x1, y1;
};

Box boundsOf(const AffineTransform& m, const Box& b)
{
    const Point corners[] = {m.apply({b.x0, b.y0}), m.apply({b.x1, b.y0}), m.apply({b.x0, b.y1}), m.apply({b.x1, b.y1})};
    Box r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& p : corners) {
        r.x0 = std::min(r.x0, p.x);
        r.y0 = std::min(r.y0, p.y);
        r.x1 = std::max(r.x1, p.x);
        r.y1 = std::max(r.y1, p.y);
    }
    return r;
}

// Copies the part at (left, top) of a plane of sw × sh bytes, turned, into a destination block of
// dw × dh: the plane is transposed first, then mirrored in the destination's axes, and the block
// taken from the turned plane at (left, top). Works in tiles so both sides stay in cache.
void orientPlane(const uint8_t* src, int srcStride, int sw, int sh, uint8_t* dst, int dstStride, int left, int top,
                 int dw, int dh, bool transposed, bool flipX, bool flipY)
{
    const int tw = transposed ? sh : sw;
    const int th = transposed ? sw : sh;
    constexpr int tile = 32;
    for (int ty = 0; ty < dh; ty += tile) {
        for (int tx = 0; tx < dw; tx += tile) {
            const int yEnd = std::min(dh, ty + tile);
            const int xEnd = std::min(dw, tx + tile);
            for (int y = ty; y < yEnd; ++y) {
                uint8_t* row = dst + ptrdiff_t(y) * dstStride;
                const int sy = flipY ? th - 1 - (top + y) : top + y;
                for (int x = tx; x < xEnd; ++x) {
                    const int sx = flipX ? tw - 1 - (left + x) : left + x;
                    row[x] = transposed ? src[ptrdiff_t(sx) * srcStride + sy] : src[ptrdiff_t(sy) * srcStride + sx];
                }
            }
        }
    }
}

int evenDown(double v) { return static_cast<int>(std::floor(v / 2)) * 2; }
int evenUp(double v) { return static_cast<int>(std::ceil(v / 2)) * 2; }

} // namespace

ff::Frame makeVideoFrame(int width, int height)
{
    ff::Frame frame = ff::makeFrame();
    if (!frame)
        throw MediaError("Not enough memory for a video frame.");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw MediaError("Not enough memory for a video frame.");
    return frame;
}

void fillBlack(AVFrame& frame, PixelRect kept)
{
    if (kept.isEmpty())
        kept = {0, 0, 0, 0};
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int rows = plane == 0 ? frame.height : (frame.height + 1) / 2;
        const int bytes = plane == 0 ? frame.width : (frame.width + 1) / 2;
        const int top = kept.y0 >> shift, bottom = kept.y1 >> shift;
        const int left = kept.x0 >> shift, right = kept.x1 >> shift;
        const uint8_t black = plane == 0 ? 16 : 128;
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = frame.data[plane] + ptrdiff_t(y) * frame.linesize[plane];
            if (y < top || y >= bottom) {
                std::memset(row, black, bytes);
            } else {
                std::memset(row, black, left);
                std::memset(row + right, black, bytes - right);
            }
        }
    }
}

ff::Frame VideoFramePool::make(int width, int height)
{
    if (!pool_ || width != width_ || height != height_) {
        // The strides av_frame_get_buffer() would choose, so the scaler's fast paths hold.
        const int align = 64;
        if (av_image_fill_linesizes(linesize_, AV_PIX_FMT_YUV420P, FFALIGN(width, 2 * align)) < 0)
            throw MediaError("Not enough memory for a video frame.");
        const size_t luma = size_t(linesize_[0]) * height;
        const size_t chroma = size_t(linesize_[1]) * ((height + 1) / 2);
        planeOffset_[0] = 0;
        planeOffset_[1] = luma;
        planeOffset_[2] = luma + chroma;
        // Padded as av_frame_get_buffer() pads, and room to align the start.
        const size_t bytes = luma + 2 * chroma + 16 + align - 1;
        pool_.reset(av_buffer_pool_init(bytes, av_buffer_alloc));
        width_ = width;
        height_ = height;
    }
    ff::Frame frame = ff::makeFrame();
    if (frame && pool_)
        frame->buf[0] = av_buffer_pool_get(pool_.get());
    if (!frame || !frame->buf[0])
        throw MediaError("Not enough memory for a video frame.");
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    uint8_t* base = reinterpret_cast<uint8_t*>(FFALIGN(reinterpret_cast<uintptr_t>(frame->buf[0]->data), 64));
    for (int p = 0; p < 3; ++p) {
        frame->data[p] = base + planeOffset_[p];
        frame->linesize[p] = linesize_[p];
    }
    return frame;
}

PixelRect PictureDrawer::draw(const AVFrame& picture, const AffineTransform& m, AVFrame& destination)
{
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        throw MediaError("The picture is in a format that can’t be drawn.");
    const bool transposed = std::abs(m.a) + std::abs(m.d) < std::abs(m.b) + std::abs(m.c);
    const bool flipX = transposed ? m.c < 0 : m.a < 0;
    const bool flipY = transposed ? m.b < 0 : m.d < 0;

    // The part of the picture that lands inside the destination, on the chroma grid of both.
    const Box target{0, 0, double(destination.width), double(destination.height)};
    Box shown = boundsOf(m, {0, 0, double(picture.width), double(picture.height)});
    shown = {std::max(shown.x0, target.x0), std::max(shown.y0, target.y0), std::min(shown.x1, target.x1),
             std::min(shown.y1, target.y1)};
    if (shown.x0 >= shown.x1 || shown.y0 >= shown.y1)
        return {};
    const Box source = boundsOf(m.inverted(), shown);
    const int hsub = 1 << desc->log2_chroma_w, vsub = 1 << desc->log2_chroma_h;
    const int sx0 = std::max(0, int(std::floor(source.x0 + 1e-6)) / hsub * hsub);
    const int sy0 = std::max(0, int(std::floor(source.y0 + 1e-6)) / vsub * vsub);
    const int sx1 = std::min(picture.width, int(std::ceil(source.x1 - 1e-6)));
    const int sy1 = std::min(picture.height, int(std::ceil(source.y1 - 1e-6)));
    // The crop in whole pixels, placed: it may overhang the destination a little on each side.
    const Box placed = boundsOf(m, {double(sx0), double(sy0), double(sx1), double(sy1)});
    const int ex0 = evenDown(placed.x0 + 0.5), ey0 = evenDown(placed.y0 + 0.5);
    const int ex1 = evenUp(placed.x1 - 0.5), ey1 = evenUp(placed.y1 - 0.5);
    const int dx0 = std::max(0, ex0), dy0 = std::max(0, ey0);
    const int dx1 = std::min(destination.width, ex1), dy1 = std::min(destination.height, ey1);
    const int dw = dx1 - dx0, dh = dy1 - dy0;
    if (sx1 <= sx0 || sy1 <= sy0 || dw <= 0 || dh <= 0)
        return {};
    // A crop that overhangs evenly is stretched onto the destination's part, which keeps the
    // picture centred. An uneven overhang would move it off centre (by many pixels for a small
    // picture): such a crop is scaled to its whole placed size and the destination's part of it
    // copied out.
    const bool even = dx0 - ex0 == ex1 - dx1 && dy0 - ey0 == ey1 - dy1;
    const int sw = even ? dw : ex1 - ex0, sh = even ? dh : ey1 - ey0;

    // Crop by moving the plane pointers, as each plane's sampling allows.
    int steps[4];
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    const uint8_t* src[4] = {};
    for (int p = 0; p < 4 && picture.data[p]; ++p) {
        const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_PAL);
        const int x = chroma ? (sx0 >> desc->log2_chroma_w) : sx0;
        const int y = chroma ? (sy0 >> desc->log2_chroma_h) : sy0;
        src[p] = picture.data[p];
        if (!(p == 1 && (desc->flags & AV_PIX_FMT_FLAG_PAL)))
            src[p] += ptrdiff_t(y) * picture.linesize[p] + ptrdiff_t(x) * steps[p];
    }

    const int pw = transposed ? sh : sw, ph = transposed ? sw : sh;
    const bool fullRange = picture.color_range == AVCOL_RANGE_JPEG;
    sws_.reset(sws_getCachedContext(sws_.release(), sx1 - sx0, sy1 - sy0, format, pw, ph, AV_PIX_FMT_YUV420P,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws_)
        throw MediaError("The picture can’t be scaled.");
    if (fullRange) {
        const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
        if (sws_setColorspaceDetails(sws_.get(), table, 1, table, 0, 0, 1 << 16, 1 << 16) < 0)
            throw MediaError("The picture can’t be scaled.");
    }

    const bool direct = even && !(transposed || flipX || flipY);
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    if (direct) {
        for (int p = 0; p < 3; ++p) {
            const int shift = p ? 1 : 0;
            dst[p] = destination.data[p] + ptrdiff_t(dy0 >> shift) * destination.linesize[p] + (dx0 >> shift);
            dstStride[p] = destination.linesize[p];
        }
    } else {
        if (!scratch_ || scratch_->width != pw || scratch_->height != ph)
            scratch_ = makeVideoFrame(pw, ph);
        for (int p = 0; p < 3; ++p) {
            dst[p] = scratch_->data[p];
            dstStride[p] = scratch_->linesize[p];
        }
    }
    if (sws_scale(sws_.get(), src, picture.linesize, 0, sy1 - sy0, dst, dstStride) < 0)
        throw MediaError("The picture can’t be scaled.");
    const PixelRect drawn{dx0, dy0, dx1, dy1};
    if (direct)
        return drawn;
    // The destination's part of the turned picture, which begins at (ex0, ey0) when not stretched.
    const int left = even ? 0 : dx0 - ex0, top = even ? 0 : dy0 - ey0;
    for (int p = 0; p < 3; ++p) {
        const int shift = p ? 1 : 0;
        uint8_t* out = destination.data[p] + ptrdiff_t(dy0 >> shift) * destination.linesize[p] + (dx0 >> shift);
        orientPlane(scratch_->data[p], scratch_->linesize[p], pw >> shift, ph >> shift, out, destination.linesize[p],
                    left >> shift, top >> shift, dw >> shift, dh >> shift, transposed, flipX, flipY);
    }
    return drawn;
}

} // namespace korvani
