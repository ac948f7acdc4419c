#pragma once

#include "media/FFmpeg.h"
#include "media/model/MediaTime.h"

#include <QVideoFrame>

namespace korvani {

// Turns the renderer's yuv420p pictures into the RGB frames a video sink draws. Qt 6.4's own
// YUV conversion does not decode as a player of the exported file does (its BT.709 matrix
// swaps the chroma terms of green, and BT.601 frames drift too), so the preview converts here,
// with the picture's own matrix and range. Keeps its scaler between calls; one thread at a time.
class SinkFrameConverter {
public:
    // The frame for `picture`, stamped with its time and duration; an invalid frame when the
    // sink's memory cannot be had. Throws MediaError when the picture cannot be converted.
    QVideoFrame convert(const AVFrame& picture, const MediaTime& time, const MediaTime& duration);

private:
    ff::Sws sws_;
    // swscale's fast path writes whole blocks of pixels past the end of a row, so it draws into
    // this padded frame first.
    ff::Frame rgb_;
};

} // namespace korvani
