#pragma once

#include <functional>

namespace korvani {

// Runs `fn` later on the main thread, after what was posted before it.
// Needs a QCoreApplication; callable from any thread.
void postToMain(std::function<void()> fn);

bool isMainThread();

} // namespace korvani
