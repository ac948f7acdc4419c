#pragma once

namespace korvani::ui {

// The controls style and dark palette of the window; call before any QML is loaded.
void setUpStyle();

} // namespace korvani::ui
