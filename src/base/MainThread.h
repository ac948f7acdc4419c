#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace korvani {

// Runs `fn` later on the main thread, after what was posted before it, unless `context` is gone
// by then: a completion resumes through its owner and is dropped with it. Make the pointer on
// the main thread, where the context lives; copies of it may be handed to any thread.
// Needs a QCoreApplication; callable from any thread.
void postToMain(QPointer<QObject> context, std::function<void()> fn);

bool isMainThread();

} // namespace korvani
