#pragma once

#include <QAnimationDriver>
#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace korvani {
class ContentView;
}

namespace korvani::test {

// An engine that knows the application's QML module and controls style.
QQmlEngine& quickEngine();

// An engine of its own that knows the application's QML module, its views bound to `contentView`
// (the QML singleton is made once per engine).
std::unique_ptr<QQmlEngine> editorEngine(ContentView* contentView);

// A window holding the item made from `qml` (which may import Korvani.Ui) in `engine`, shown
// and laid out.
struct QuickScene {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};
QuickScene showQml(const QByteArray& qml, int width, int height, QQmlEngine& engine = quickEngine());

// The editor window loaded into `engine` over `contentView`, at its minimum size, shown and
// drawn; fails the test and returns nullptr when it cannot be made.
QQuickWindow* showEditorWindow(QQmlApplicationEngine& engine, ContentView* contentView);

// The first item under `root` (itself included) whose objectName is `name`; under a window's
// root item, the items of the native windows within it (the preview's picture) too. Fails the
// test if none.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// The item's rectangle in window coordinates.
QRectF sceneRect(const QQuickItem* item);

// Presses, moves and releases the left button like a person would.
void click(QQuickWindow* window, QPointF at);
void press(QQuickWindow* window, QPointF at);
void moveTo(QQuickWindow* window, QPointF at);
void release(QQuickWindow* window, QPointF at);

// Waits until the window, and each native window shown within it, has drawn a frame after
// this call, so that pending layouts are done.
void waitForFrame(QQuickWindow* window);

// What the display shows of the window, the native windows within it included (on a real
// display: Xvfb).
QImage screenGrab(QQuickWindow* window);

// Runs the event loop for a while (polish, deferred work); animations run on their own clock.
void settle(int milliseconds = 50);

// While one lives, the views' animations move only when run() moves them, in 16 ms frames, so a
// spring, a fade or a pop is where its own timing puts it whatever the load of the machine.
class AnimationClock : public QAnimationDriver {
public:
    AnimationClock();
    ~AnimationClock() override;
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // Moves the animations `milliseconds` on, handling the events between frames.
    void run(int milliseconds);
    qint64 elapsed() const override { return sinceStart_; }

protected:
    // The animation system counts this clock's time from each start.
    void start() override;

private:
    qint64 sinceStart_ = 0;
};

} // namespace korvani::test
