#pragma once

#include "media/FFmpeg.h"
#include "media/model/Geometry.h"

namespace korvani {

// Pixels [x0, x1) × [y0, y1) of a frame; empty when x0 ≥ x1 or y0 ≥ y1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// Draws a decoded picture through an affine transform of quarter turns, flips, a uniform
// scale and a translation into a yuv420p frame: the visible part is cropped and scaled with
// swscale, then turned as a transpose or flip of the planes. Keeps its scaler between calls.
class PictureDrawer {
public:
    // `transform` maps the picture's pixel coordinates to the destination's. What falls outside
    // the destination is cropped; what the picture does not cover is left as it was.
    // Returns the pixels it wrote, on the chroma grid.
    PixelRect draw(const AVFrame& picture, const AffineTransform& transform, AVFrame& destination);

private:
    ff::Sws sws_;
    ff::Frame scratch_;  // the scaled picture before it is turned or cut to the destination
};

// Fills a yuv420p frame with black, but for `kept` (on the chroma grid).
void fillBlack(AVFrame& frame, PixelRect kept = {});

// A yuv420p frame of the given size; throws MediaError when it cannot be allocated.
ff::Frame makeVideoFrame(int width, int height);

// yuv420p frames of one size whose memory goes back to the pool when they are freed, on any
// thread: a renderer making a frame per tick then neither allocates nor faults in fresh pages.
// A frame comes with the pixels of an earlier one. The pool lives until its last frame is freed.
class VideoFramePool {
public:
    // Throws MediaError when it cannot be allocated.
    ff::Frame make(int width, int height);

private:
    ff::BufferPool pool_;
    int width_ = 0;
    int height_ = 0;
    int linesize_[4] = {};
    size_t planeOffset_[3] = {};
};

} // namespace korvani
