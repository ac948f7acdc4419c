#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvani {

// The face a caption style names by its PostScript name, found as the export finds it.
class CaptionFont : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QFont font(const QString& postscriptName, qreal pixelSize) const;
};

} // namespace korvani
