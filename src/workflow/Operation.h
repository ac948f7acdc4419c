#pragma once

#include "EditorState.h"
#include "base/TaskHandle.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace korvani {

// What each of the three long operations owns: the handle of its running task, its busy flag
// and its run counter, which tells a late completion of an ended run from the current one.
// Main thread only.
class Operation : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    const std::optional<TaskHandle>& task() const { return task_; }
    bool isBusy() const { return busy_; }
    // Whether a run is between its first step and its last, its input checks included.
    bool isRunning() const { return running_ > 0; }
    // Cancels the running task and forgets its handle at once; the busy flag falls when the run ends.
    void stop();

signals:
    void busyChanged();
    void ended();  // no run is left

protected:
    Operation(EditorState& state, Clock now);

    // Makes the handle of a run about to start, kept until the run ends or is stopped.
    TaskHandle newTask();

    // Lives as long as one run's coroutine: counts it for isRunning() and ended().
    class Run {
    public:
        explicit Run(Operation& operation);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        Operation& operation_;
    };

    // The run past its input checks: raises the busy flag and returns the run's number.
    unsigned begin();
    // The last resets of a begun run: no error, the start time, the run's first status.
    void announceStart(const QString& status);
    // The cleanup on every path out of a begun run: the busy flag falls, the handle goes.
    void finish();
    // Whether `run` is the one in progress.
    bool isCurrent(unsigned run) const { return busy_ && run == runs_; }

    EditorState& state_;

private:
    friend struct ContentViewProbe;
    void setBusy(bool value);

    Clock now_;
    std::optional<TaskHandle> task_;
    bool busy_ = false;
    unsigned runs_ = 0;
    int running_ = 0;
};

} // namespace korvani
