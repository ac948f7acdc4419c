#pragma once

#include <QImage>

namespace korvani {

// Blurs an 8-bit alpha mask (QImage::Format_Alpha8) in place with a separable Gaussian of
// standard deviation `sigmaX` across and `sigmaY` down, in pixels; outside the image counts
// as transparent. The kernel reaches three deviations; any deviation is taken, and the work
// stays bounded by the image's size.
void gaussianBlur(QImage& mask, double sigmaX, double sigmaY);

} // namespace korvani
