#pragma once

#include <QObject>
#include <QPointer>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace korvani {

class Player;

// Hands a VideoOutput's sink to the preview player, so the player's frames show in the view.
// Setting the same player again leaves it alone, so a re-evaluated view does not interrupt
// playback; another player takes the sink over.
class PlayerSinkBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

public:
    explicit PlayerSinkBinding(QObject* parent = nullptr);
    ~PlayerSinkBinding() override;

    QObject* player() const;
    void setPlayer(QObject* player);
    QVideoSink* videoSink() const { return sink_; }
    void setVideoSink(QVideoSink* sink);

    // How many times a player was handed the sink; the view's own record of its updates.
    int attachCount() const { return attachCount_; }

signals:
    void playerChanged();
    void videoSinkChanged();

private:
    void attach();
    void detach();

    QPointer<Player> player_;
    QPointer<QVideoSink> sink_;
    int attachCount_ = 0;
};

} // namespace korvani
