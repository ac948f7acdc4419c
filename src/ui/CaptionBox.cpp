/*
 * Maps the editor's caption box from the target frame to a preview area, scaling each axis on its
 * own.
 */
#include "CaptionBox.h"

#include "composition/VideoEditor.h"

namespace korvani::ui {

qreal CaptionBox::frameHeight()
{
    return VideoEditor().targetSize().height;
}

QRectF CaptionBox::inArea(qreal fontSize, qreal verticalPosition, qreal width, qreal height) const
{
    const VideoEditor editor;
    const Size frame = editor.targetSize();
    const Rect box = editor.captionBox(fontSize, verticalPosition);
    // With a frame 1080 wide and an area 540 wide, sx is 0.5, so a box at x = 100 lands at 50.
    const double sx = width / frame.width;
    const double sy = height / frame.height;
    return {box.x * sx, box.y * sy, box.width * sx, box.height * sy};
}

} // namespace korvani::ui
