#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

namespace korvani {

class Player;

// Hands a VideoOutput's sink to the preview player, so the player's frames show in the view.
// Setting the same player again leaves it alone, so a re-evaluated view does not interrupt
// playback; another player takes the sink over. `hasPicture` tells whether the sink has been
// given a picture of the current player, so the view knows when it stops being empty.
// It measures how long the window takes from being handed a picture to the swap that shows
// it, and tells the player, which hands its pictures over that much earlier. The player
// renders its pictures at `outputSize`, the view's size in pixels, not at the frame's.
class PlayerSinkBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QSize outputSize READ outputSize WRITE setOutputSize NOTIFY outputSizeChanged)

public:
    explicit PlayerSinkBinding(QObject* parent = nullptr);
    ~PlayerSinkBinding() override;

    QObject* player() const;
    void setPlayer(QObject* player);
    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);
    bool hasPicture() const { return hasPicture_; }
    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    QSize outputSize() const { return outputSize_; }
    void setOutputSize(QSize pixels);

    // How many times a player was handed the sink; the view's own record of its updates.
    int attachCount() const { return attachCount_; }

signals:
    void playerChanged();
    void videoSinkChanged();
    void hasPictureChanged();
    void windowChanged();
    void outputSizeChanged();

private:
    void attach();
    void detach();
    void setHasPicture(bool value);
    void drawn(double seconds);

    QPointer<Player> player_;
    QPointer<QVideoSink> sink_;
    QMetaObject::Connection frames_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection synced_, swapped_;
    // Steady-clock nanoseconds: when the last picture was handed over (main thread writes), and
    // when the picture taken into the frame being drawn was (render thread); 0 for none. Shared
    // with the window's render thread, which may still be in a handler as the binding goes.
    struct Handover {
        std::atomic<long long> handedAt{0};
        std::atomic<long long> drawingSince{0};
    };
    const std::shared_ptr<Handover> handover_ = std::make_shared<Handover>();
    double drawTime_ = -1;  // smoothed; main thread
    QSize outputSize_;
    int attachCount_ = 0;
    bool hasPicture_ = false;
};

} // namespace korvani
