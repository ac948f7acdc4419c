#pragma once

#include "FFmpeg.h"
#include "Geometry.h"

namespace korvani {

// Draws a decoded picture through an affine transform of quarter turns, flips, a uniform
// scale and a translation into a yuv420p frame: the visible part is cropped and scaled with
// swscale, then turned as a transpose or flip of the planes. Keeps its scaler between calls.
class PictureDrawer {
public:
    // `transform` maps the picture's pixel coordinates to the destination's. What falls outside
    // the destination is cropped; what the picture does not cover is left as it was.
    void draw(const AVFrame& picture, const AffineTransform& transform, AVFrame& destination);

private:
    ff::Sws sws_;
    ff::Frame scratch_;  // the scaled picture before it is turned
};

// Fills a yuv420p frame with black.
void fillBlack(AVFrame& frame);

// A yuv420p frame of the given size; throws MediaError when it cannot be allocated.
ff::Frame makeVideoFrame(int width, int height);

} // namespace korvani
