#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace korvani {

// What a service's completions resume through: the object it was made for, so they are dropped
// once that is gone, or the application for a service made for none. Copies keep the same owner.
class CompletionContext {
public:
    explicit CompletionContext(QObject* owner = nullptr) : owner_(owner), owned_(owner != nullptr) {}

    // None once the owner is gone. Main thread only.
    QObject* get() const { return owned_ ? owner_.data() : QCoreApplication::instance(); }

private:
    QPointer<QObject> owner_;
    bool owned_;
};

} // namespace korvani
