#pragma once

#include "workflow/ContentView.h"
#include "workflow/Theme.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

namespace korvani::ui {

// The editor state as the QML singleton `ContentView`: each engine shows the one it was given
// with provideContentView(), and a view that names a member it lacks fails when it loads.
struct ContentViewForeign {
    Q_GADGET
    QML_FOREIGN(korvani::ContentView)
    QML_NAMED_ELEMENT(ContentView)
    QML_SINGLETON

public:
    static ContentView* create(QQmlEngine* engine, QJSEngine*);
};

// The colour tokens as the QML singleton `Theme`.
struct ThemeForeign {
    Q_GADGET
    QML_FOREIGN(korvani::Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
};

// Hands `view` to the views `engine` loads; before the first of them, and once per engine.
// The view stays the caller's and must outlive what the engine made.
void provideContentView(QQmlEngine& engine, ContentView* view);

} // namespace korvani::ui
