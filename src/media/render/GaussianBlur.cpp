#include "GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvani {

namespace {

// Beyond this reach the kernel's weight is summed in closed form.
constexpr double maxSummedReach = 1 << 16;

// The kernel's taps that can meet a pixel of a row or column `extent` long, normalised over
// the whole kernel: the taps beyond the image still carry their share of the weight.
std::vector<float> kernel(double sigma, int extent)
{
    const double reach = sigma > 0 ? std::ceil(3 * sigma) : 0;
    const int radius = static_cast<int>(std::min(reach, static_cast<double>(std::max(extent - 1, 0))));
    std::vector<float> weights(static_cast<size_t>(2 * radius + 1), 1.0f);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = reach > 0 ? std::exp(-(i * i) / (2 * sigma * sigma)) : 1.0;
        weights[static_cast<size_t>(i + radius)] = static_cast<float>(w);
        sum += w;
    }
    if (radius < reach) {
        if (reach <= maxSummedReach) {
            for (int i = radius + 1; i <= static_cast<int>(reach); ++i)
                sum += 2 * std::exp(-(static_cast<double>(i) * i) / (2 * sigma * sigma));
        } else {
            // So wide a kernel sums to its integral; an infinite one spreads everything to nothing.
            sum = std::isinf(sigma)
                ? sigma
                : sigma * std::sqrt(2 * std::numbers::pi) * std::erf((reach + 0.5) / (sigma * std::numbers::sqrt2));
        }
    }
    for (float& w : weights)
        w = static_cast<float>(w / sum);
    return weights;
}

} // namespace

void gaussianBlur(QImage& mask, double sigmaX, double sigmaY)
{
    Q_ASSERT(mask.format() == QImage::Format_Alpha8);
    const int width = mask.width();
    const int height = mask.height();
    if (width == 0 || height == 0)
        return;
    const auto across = kernel(sigmaX, width);
    const auto down = kernel(sigmaY, height);
    const int rx = static_cast<int>(across.size() / 2);
    const int ry = static_cast<int>(down.size() / 2);

    // Both passes run tap by tap over whole rows, so the inner loops are plain vector work:
    // across each zero-padded row into floats, then down, each output row summing input rows.
    std::vector<float> rows(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<float> padded(static_cast<size_t>(width + 2 * rx), 0.0f);
    for (int y = 0; y < height; ++y) {
        const uchar* src = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            padded[static_cast<size_t>(x + rx)] = src[x];
        float* dst = rows.data() + static_cast<ptrdiff_t>(y) * width;
        std::fill(dst, dst + width, 0.0f);
        for (size_t k = 0; k < across.size(); ++k) {
            const float w = across[k];
            const float* in = padded.data() + k;
            for (int x = 0; x < width; ++x)
                dst[x] += w * in[x];
        }
    }
    std::vector<float> sum(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const int from = std::max(0, y - ry);
        const int to = std::min(height - 1, y + ry);
        for (int j = from; j <= to; ++j) {
            const float w = down[static_cast<size_t>(j - y + ry)];
            const float* row = rows.data() + static_cast<ptrdiff_t>(j) * width;
            float* out = sum.data();
            for (int x = 0; x < width; ++x)
                out[x] += w * row[x];
        }
        uchar* dst = mask.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<uchar>(std::min(255.0f, sum[static_cast<size_t>(x)] + 0.5f));
    }
}

} // namespace korvani
