/*
 * Blends a premultiplied RGB overlay in place onto an 8-bit planar frame with chroma halved both
 * ways. Each 2×2 block blends luma per pixel, then its one Cb and Cr sample with the block's
 * average colour.
 */
#include "OverlayBlender.h"

#include <algorithm>

namespace korvani {

namespace {

// Limited-range RGB → YCbCr coefficients, scaled by 256.
struct Matrix {
    // Luma rows sum to 220 and chroma rows to 0, so opaque white gives 16 + 219 = 235 and greys
    // stay neutral.
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr Matrix bt709{47, 157, 16, -26, -86, 112, 112, -102, -10};
constexpr Matrix bt601{66, 129, 25, -38, -74, 112, 112, -94, -18};

// Over operator for a premultiplied colour: base·(1−a) + offset·a + colour.
inline uint8_t over(int base, int alpha, int offset, int colourTimes256)
{
    // Times 257 over 65536 is a rounded division by 255: base 100, alpha 128, offset 16 gives
    // 14748, hence 58. The offset needs weighting by alpha because the colour already is.
    const int v = ((base * (255 - alpha) + offset * alpha) * 257 + 32768) / 65536 + (colourTimes256 + 128) / 256;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

void blendOverlay(AVFrame& frame, const QImage& overlay, QRect area)
{
    area &= QRect(0, 0, std::min(frame.width, overlay.width()), std::min(frame.height, overlay.height()));
    if (area.isEmpty())
        return;
    // Whole chroma blocks.
    const int x0 = area.left() & ~1, y0 = area.top() & ~1;
    // right() is inclusive, so this exclusive end rounds up to even: 4 and 5 both give 6.
    const int x1 = std::min(frame.width & ~1, (area.right() + 2) & ~1);
    const int y1 = std::min(frame.height & ~1, (area.bottom() + 2) & ~1);
    // Any other colour space, unspecified included, takes the BT.709 coefficients.
    const bool sd = frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
    const Matrix& m = sd ? bt601 : bt709;

    for (int y = y0; y < y1; y += 2) {
        const QRgb* rows[2] = {reinterpret_cast<const QRgb*>(overlay.constScanLine(y)),
                               reinterpret_cast<const QRgb*>(overlay.constScanLine(y + 1))};
        uint8_t* luma[2] = {frame.data[0] + ptrdiff_t(y) * frame.linesize[0],
                            frame.data[0] + ptrdiff_t(y + 1) * frame.linesize[0]};
        uint8_t* cb = frame.data[1] + ptrdiff_t(y / 2) * frame.linesize[1];
        uint8_t* cr = frame.data[2] + ptrdiff_t(y / 2) * frame.linesize[2];
        for (int x = x0; x < x1; x += 2) {
            int sa = 0, sr = 0, sg = 0, sb = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = rows[dy][x + dx];
                    const int a = qAlpha(p);
                    if (a == 0)
                        continue;
                    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                    uint8_t& l = luma[dy][x + dx];
                    l = over(l, a, 16, m.yr * r + m.yg * g + m.yb * b);
                    sa += a;
                    sr += r;
                    sg += g;
                    sb += b;
                }
            }
            if (sa == 0)
                continue;
            // Divided by four even when some pixels are clear: one opaque pixel gives alpha 63,
            // about a quarter of the chroma change.
            const int a = sa / 4, r = sr / 4, g = sg / 4, b = sb / 4;
            cb[x / 2] = over(cb[x / 2], a, 128, m.ur * r + m.ug * g + m.ub * b);
            cr[x / 2] = over(cr[x / 2], a, 128, m.vr * r + m.vg * g + m.vb * b);
        }
    }
}

} // namespace korvani
