#pragma once

#include <QObject>
#include <QPointer>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace korvani {

class Player;

// Hands a VideoOutput's sink to the preview player, so the player's frames show in the view.
// Setting the same player again leaves it alone, so a re-evaluated view does not interrupt
// playback; another player takes the sink over. `hasPicture` tells whether the sink has been
// given a picture of the current player, so the view knows when it stops being empty.
class PlayerSinkBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)

public:
    explicit PlayerSinkBinding(QObject* parent = nullptr);
    ~PlayerSinkBinding() override;

    QObject* player() const;
    void setPlayer(QObject* player);
    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);
    bool hasPicture() const { return hasPicture_; }

    // How many times a player was handed the sink; the view's own record of its updates.
    int attachCount() const { return attachCount_; }

signals:
    void playerChanged();
    void videoSinkChanged();
    void hasPictureChanged();

private:
    void attach();
    void detach();
    void setHasPicture(bool value);

    QPointer<Player> player_;
    QPointer<QVideoSink> sink_;
    QMetaObject::Connection frames_;
    int attachCount_ = 0;
    bool hasPicture_ = false;
};

} // namespace korvani
