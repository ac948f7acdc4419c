#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantMap>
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
    // The face drawn for that name, which is another one when it is not installed:
    // {family, postscript}.
    Q_INVOKABLE QVariantMap face(const QString& postscriptName) const;
};

} // namespace korvani
