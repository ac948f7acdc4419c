#include "QuickTestSupport.h"

#include "ui/EditorTypes.h"
#include "ui/UiSetup.h"

#include <QQmlComponent>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Korvani_UiPlugin)

namespace korvani::test {

namespace {

// Holds the engine for the whole run and deletes it, with what it made, once the tests are
// over and the application is still there.
class QuickEngineEnvironment : public ::testing::Environment {
public:
    std::unique_ptr<QQmlEngine> engine;
    void TearDown() override { engine.reset(); }
};

} // namespace

QQmlEngine& quickEngine()
{
    static QuickEngineEnvironment* const environment = [] {
        ui::setUpStyle();
        auto* made = new QuickEngineEnvironment;
        ::testing::AddGlobalTestEnvironment(made);  // owned by the test runner
        return made;
    }();
    if (!environment->engine) {
        environment->engine = std::make_unique<QQmlEngine>();
        environment->engine->addImportPath(QStringLiteral("qrc:/"));
    }
    return *environment->engine;
}

std::unique_ptr<QQmlEngine> editorEngine(ContentView* contentView)
{
    quickEngine();  // the style is set once, before any view loads the controls
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    ui::provideContentView(*engine, contentView);
    return engine;
}

QuickScene showQml(const QByteArray& qml, int width, int height, QQmlEngine& engine)
{
    QuickScene scene;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/Korvani/Ui/TestScene.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return scene;
    }
    scene.window = std::make_unique<QQuickWindow>();
    scene.window->resize(width, height);
    scene.root = qobject_cast<QQuickItem*>(object.release());
    scene.root->setParentItem(scene.window->contentItem());
    scene.root->setParent(scene.window.get());
    scene.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(scene.window.get()));
    waitForFrame(scene.window.get());
    return scene;
}

QQuickWindow* showEditorWindow(QQmlApplicationEngine& engine, ContentView* contentView)
{
    quickEngine();  // the style is set once, before any window loads the controls
    if (!ui::loadRootView(engine, contentView)) {
        ADD_FAILURE() << "the editor window cannot be loaded";
        return nullptr;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        ADD_FAILURE() << "the editor's root object is no window";
        return nullptr;
    }
    window->resize(1020, 820);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    waitForFrame(window);
    return window;
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = search(child))
                return found;
        }
        return nullptr;
    };
    QQuickItem* item = root ? search(root) : nullptr;
    // A window's native windows hold items of its own.
    if (!item && root && root->window() && root == root->window()->contentItem()) {
        for (QQuickWindow* inner : root->window()->findChildren<QQuickWindow*>()) {
            if ((item = search(inner->contentItem())))
                break;
        }
    }
    if (!item)
        ADD_FAILURE() << "no item named " << name.toStdString();
    return item;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void click(QQuickWindow* window, QPointF at)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
}

void press(QQuickWindow* window, QPointF at)
{
    QTest::mousePress(window, Qt::LeftButton, {}, at.toPoint());
}

void moveTo(QQuickWindow* window, QPointF at)
{
    QTest::mouseMove(window, at.toPoint());
}

void release(QQuickWindow* window, QPointF at)
{
    QTest::mouseRelease(window, Qt::LeftButton, {}, at.toPoint());
}

void waitForFrame(QQuickWindow* window)
{
    std::vector<QQuickWindow*> windows{window};
    for (QQuickWindow* inner : window->findChildren<QQuickWindow*>())
        if (inner->isVisible())
            windows.push_back(inner);
    std::vector<QMetaObject::Connection> connections;
    size_t drawn = 0;
    for (QQuickWindow* w : windows) {
        connections.push_back(QObject::connect(w, &QQuickWindow::frameSwapped, w, [&drawn, w, done = false]() mutable {
            if (!done) {
                done = true;
                ++drawn;
            }
        }));
        w->update();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn == windows.size(); }, 5000)) << "a window drew no frame";
    for (const auto& connection : connections)
        QObject::disconnect(connection);
}

QImage screenGrab(QQuickWindow* window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

void settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

AnimationClock::AnimationClock()
{
    install();
}

AnimationClock::~AnimationClock()
{
    uninstall();
}

void AnimationClock::start()
{
    sinceStart_ = 0;
    QAnimationDriver::start();
}

void AnimationClock::run(int milliseconds)
{
    // The animation system starts and stops its timers through posted calls, each posting the
    // next: a stop left pending by the last run, an animation's start, then the driver's. They
    // are done first, so that what was started before this call gets the whole run.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    // Ticks only while the animation system runs this driver, as a screen's driver does: a tick
    // while stopped restarts it behind the system's back, and the next animation to start then
    // takes the whole time since that restart as its first frame.
    constexpr int frame = 16;
    for (int done = 0; done < milliseconds; done += frame) {
        if (isRunning()) {
            sinceStart_ += std::min(frame, milliseconds - done);
            advance();
        }
        QCoreApplication::processEvents();
    }
}

} // namespace korvani::test
