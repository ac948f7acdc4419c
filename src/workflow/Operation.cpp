/*
 * Keeps the bookkeeping of a run: a handle to cancel it, a busy flag, a run number and a count of
 * live coroutines. The count covers input checks too, while the busy flag spans only begin() to
 * finish().
 */
#include "Operation.h"

namespace korvani {

Operation::Operation(EditorState& state, Clock now) : state_(state), now_(std::move(now)) {}

void Operation::stop()
{
    if (task_)
        task_->cancel();
    task_.reset();
}

TaskHandle Operation::newTask()
{
    TaskHandle handle;
    task_ = handle;  // kept before the run starts: a run that ends at once clears it
    return handle;
}

Operation::Run::Run(Operation& operation) : operation_(operation)
{
    ++operation_.running_;
}

Operation::Run::~Run()
{
    // With two runs alive, the first to end takes the count from 2 to 1 and emits nothing.
    if (--operation_.running_ == 0)
        emit operation_.ended();
}

unsigned Operation::begin()
{
    setBusy(true);
    return ++runs_;
}

void Operation::announceStart(const QString& status)
{
    state_.setErrorMessage(std::nullopt);
    state_.setProcessingStartTime(now_());
    state_.setStatusText(status);
}

void Operation::finish()
{
    setBusy(false);
    task_.reset();
}

void Operation::setBusy(bool value)
{
    busy_ = value;
    emit busyChanged();
}

} // namespace korvani
