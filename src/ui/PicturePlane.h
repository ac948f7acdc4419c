#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

namespace korvani {

class FrameCorners;

// Shows its content in a native window of its own, laid over the item's place in its window
// and shown while the item is. A new picture there draws and swaps that small window alone;
// the window around it draws nothing. The content goes into `contentItem`.
// The content is framed with rounded corners of `radius`: over them lies what `backdrop`
// shows there, taken when the place changes or on `retakeBackdrop()`. The native window is
// not shown until that is there (`shown`).
class PicturePlane : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* contentItem READ contentItem CONSTANT)
    Q_PROPERTY(QQuickItem* backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)

public:
    explicit PicturePlane(QQuickItem* parent = nullptr);
    ~PicturePlane() override;

    QQuickItem* contentItem() const;
    QQuickItem* backdrop() const { return backdrop_; }
    void setBackdrop(QQuickItem* item);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    // Whether the native window is on the screen.
    bool isShown() const { return shown_; }

    // What lies under the corners has changed.
    Q_INVOKABLE void retakeBackdrop();

signals:
    void backdropChanged();
    void radiusChanged();
    void shownChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void setHost(QQuickWindow* host);
    void follow();
    void updateShown();

    // Made a child of the host window, which then owns it too: whichever goes first ends it.
    QPointer<QQuickWindow> window_;
    FrameCorners* corners_ = nullptr;  // in window_
    QPointer<QQuickWindow> host_;
    QMetaObject::Connection hostFrames_;
    QPointer<QQuickItem> backdrop_;
    qreal radius_ = 0;
    QRect placed_;          // in the host, in its coordinates
    QSharedPointer<QQuickItemGrabResult> grab_, previousGrab_;  // pictures asked of the backdrop
    bool shown_ = false;
    bool taking_ = false;   // a grab of the backdrop is under way
    bool retake_ = false;   // take again once it is done
};

} // namespace korvani
