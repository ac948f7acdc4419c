/*
 * Keeps a frameless child window over the item's rectangle in the host window and rounds its
 * corners by covering them with a picture of the backdrop. Geometry changes and host frames lead
 * to follow(), which moves the window and asks for a new grab when the place differs. The grab
 * arrives later, is cut to that place, cleared in the middle and given to FrameCorners.
 * updateShown() shows the window once host, visibility, a non-empty place and the corner picture
 * are all there.
 */
#include "PicturePlane.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QSGImageNode>

#include <cmath>
#include <utility>

namespace korvani {

// The four corners of a picture around a rounded rectangle; clear inside it.
class FrameCorners : public QQuickItem {
public:
    explicit FrameCorners(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setFlag(ItemHasContents);
    }

    bool hasImage() const { return !image_.isNull(); }

    void setImage(QImage image)
    {
        image_ = std::move(image);
        // The texture is made later, in updatePaintNode(); this flag tells that pass that the
        // image is new.
        changed_ = true;
        update();
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override
    {
        auto* node = static_cast<QSGImageNode*>(old);
        if (image_.isNull()) {
            // Qt Quick leaves deleting the old node to this function when it returns null.
            delete node;
            return nullptr;
        }
        if (!node) {
            node = window()->createImageNode();
            // The node then deletes its texture when another replaces it or when the node itself
            // goes.
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            // A new node has no texture, so one is made even if the image was uploaded to an
            // earlier node.
            changed_ = true;
        }
        if (changed_) {
            node->setTexture(window()->createTextureFromImage(image_));
            node->setSourceRect(QRectF(QPointF(), image_.size()));
            changed_ = false;
        }
        node->setRect(boundingRect());
        return node;
    }

private:
    QImage image_;
    bool changed_ = false;
};

namespace {

QImage cornersOf(const QImage& picture, qreal radius)
{
    QImage corners = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&corners);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing now erases by the shape's alpha: the inside becomes fully clear and the antialiased
    // edge partly so. The brush only has to be opaque, its colour has no effect, and the image
    // needs the alpha channel it was converted to.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(QPointF(), corners.size()), radius, radius);
    return corners;
}

} // namespace

PicturePlane::PicturePlane(QQuickItem* parent)
    : QQuickItem(parent), window_(new QQuickWindow)
{
    // Clicks go through to the window around it, as if the picture were drawn there.
    window_->setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    window_->setColor(Qt::black);
    corners_ = new FrameCorners(window_->contentItem());
    // Items in the content item have z 0 unless they set it, so the corners lie over them.
    corners_->setZ(1);
}

PicturePlane::~PicturePlane()
{
    disconnect(hostFrames_);
    // Null when the host has already deleted its child window, and deleting null does nothing.
    delete window_.data();
}

QQuickItem* PicturePlane::contentItem() const
{
    return window_ ? window_->contentItem() : nullptr;
}

void PicturePlane::setBackdrop(QQuickItem* item)
{
    if (item == backdrop_.data())
        return;
    backdrop_ = item;
    retakeBackdrop();
    emit backdropChanged();
}

void PicturePlane::setRadius(qreal radius)
{
    if (radius == radius_)
        return;
    radius_ = radius;
    // The radius is cut into the corner picture, so a new one needs a new picture.
    retakeBackdrop();
    emit radiusChanged();
}

void PicturePlane::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        setHost(data.window);
    else if (change == ItemVisibleHasChanged) {
        // Requests made while the item was hidden were dropped, so the backdrop is taken afresh
        // here.
        if (isVisible())
            retakeBackdrop();
        updateShown();
    }
}

void PicturePlane::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    follow();
}

void PicturePlane::setHost(QQuickWindow* host)
{
    if (host == host_.data() || !window_)
        return;
    disconnect(hostFrames_);
    host_ = host;
    if (shown_) {
        shown_ = false;
        window_->hide();
        emit shownChanged();
    }
    window_->setParent(host);
    // Forgetting the place makes follow() set the geometry and take the backdrop again, even if
    // the rectangle is the same in the new host.
    placed_ = QRect();
    // The item moves with its ancestors too, which tell it nothing: every frame of the host
    // that follows a change looks again where it is.
    if (host_)
        hostFrames_ = connect(host_, &QQuickWindow::afterAnimating, this, &PicturePlane::follow);
    follow();
}

void PicturePlane::follow()
{
    if (!host_ || !window_)
        return;
    const QRect placed = mapRectToScene(QRectF(0, 0, width(), height())).toRect();
    // This runs on every host frame; without the comparison each of them would ask for another
    // grab.
    if (placed != placed_) {
        placed_ = placed;
        window_->setGeometry(placed);
        if (corners_)
            corners_->setSize(placed.size());
        retakeBackdrop();
    }
    updateShown();
}

void PicturePlane::updateShown()
{
    if (!window_)
        return;
    const bool shown = host_ && isVisible() && !placed_.isEmpty() && corners_ && corners_->hasImage();
    if (shown == shown_)
        return;
    shown_ = shown;
    window_->setVisible(shown);
    emit shownChanged();
}

void PicturePlane::retakeBackdrop()
{
    // One grab runs at a time; requests made meanwhile merge into a single repeat when it ends.
    if (taking_) {
        retake_ = true;
        return;
    }
    if (!backdrop_ || !backdrop_->window() || placed_.isEmpty() || !isVisible())
        return;
    // The grab before stays until the next one: this may run while it is still emitting.
    previousGrab_ = std::exchange(grab_, backdrop_->grabToImage());
    if (!grab_)
        return;
    taking_ = true;
    // The item may move before the picture arrives, so the place it was asked for is kept for the
    // cut and for the comparison afterwards.
    const QRect at = placed_;
    // The connection belongs to the result, so a shared pointer in the lambda would keep the
    // result alive by itself; grab_ and previousGrab_ hold it instead.
    connect(grab_.data(), &QQuickItemGrabResult::ready, this, [this, at, result = grab_.data()] {
        taking_ = false;
        const QImage picture = result->image();
        if (backdrop_ && window_ && !picture.isNull() && backdrop_->width() > 0) {
            // Picture pixels per item unit: a backdrop 800 wide grabbed as 1600 pixels gives 2, so
            // x = 100 is cut from 200 and a radius of 12 becomes 24.
            const qreal scale = picture.width() / backdrop_->width();
            const QRectF under = backdrop_->mapRectFromScene(QRectF(at));
            const QRect inPicture(std::lround(under.x() * scale), std::lround(under.y() * scale),
                                  std::lround(under.width() * scale), std::lround(under.height() * scale));
            corners_->setImage(cornersOf(picture.copy(inPicture), radius_ * scale));
        }
        // With taking_ already cleared, the call below can start a new grab instead of only
        // setting retake_ again.
        if (retake_ || at != placed_) {
            retake_ = false;
            retakeBackdrop();
        }
        updateShown();
    });
}

} // namespace korvani
