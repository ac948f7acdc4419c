/*
 * Carries the ContentView from C++ to the QML singleton factory in a dynamic property of the
 * engine.
 */
#include "EditorTypes.h"

#include <QQmlEngine>

namespace korvani::ui {

namespace {

constexpr const char* contentViewKey = "korvaniContentView";

} // namespace

ContentView* ContentViewForeign::create(QQmlEngine* engine, QJSEngine*)
{
    auto* view = qobject_cast<ContentView*>(engine->property(contentViewKey).value<QObject*>());
    // The engine would otherwise own the object its factory returned and delete it.
    if (view)
        QJSEngine::setObjectOwnership(view, QJSEngine::CppOwnership);
    return view;
}

void provideContentView(QQmlEngine& engine, ContentView* view)
{
    engine.setProperty(contentViewKey, QVariant::fromValue<QObject*>(view));
}

} // namespace korvani::ui
