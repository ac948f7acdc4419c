#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace korvani {

void postToMain(QPointer<QObject> context, std::function<void()> fn)
{
    // Posted to the application, which outlives every context, and checked on the main thread,
    // where the context is deleted: no race with its deletion.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context = std::move(context), fn = std::move(fn)] {
            if (context)
                fn();
        },
        Qt::QueuedConnection);
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace korvani
