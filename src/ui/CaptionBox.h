#pragma once

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace korvani::ui {

// The export's caption box for the preview: the box the caption layers take on the exported
// frame, scaled to an area of the player.
class CaptionBox : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal frameHeight READ frameHeight CONSTANT)

public:
    using QObject::QObject;
    // The exported frame's height, which the preview's font sizes and margins are scaled by.
    static qreal frameHeight();
    // The box for a caption style's font size and vertical position over a width × height area.
    Q_INVOKABLE QRectF inArea(qreal fontSize, qreal verticalPosition, qreal width, qreal height) const;
};

} // namespace korvani::ui
