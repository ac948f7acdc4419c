#pragma once

class QQmlApplicationEngine;

namespace korvani {
class ContentView;
}

namespace korvani::ui {

// How the window is drawn where there is no graphics driver; call before the application
// object is made.
void setUpSoftwareRendering();

// The controls style and dark palette of the window; call before any QML is loaded.
void setUpStyle();

// Loads the editor window into `engine`, its views bound to `contentView`.
// Returns false when the window could not be made.
bool loadRootView(QQmlApplicationEngine& engine, ContentView* contentView);

} // namespace korvani::ui
