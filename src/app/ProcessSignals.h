#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace korvani {

// What the process does with the signals the system sends it.
namespace ProcessSignals {

// A file-size limit fails the write that passes it (EFBIG), which the export reports and cleans
// up after, instead of ending the program where it stands.
void setUp();

} // namespace ProcessSignals

// While it lives, the signals that ask a program to end (a logout's SIGHUP, kill's SIGTERM,
// Ctrl-C's SIGINT) quit the application as closing its window does: the main loop ends, and
// every running operation is cancelled and awaited before the program goes. The handler only
// writes the signal's number to a pipe that the main loop watches. One at a time.
class QuitOnSignals : public QObject {
public:
    QuitOnSignals();
    // Gives the signals back their default action.
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // The first signal received, 0 when none was.
    int received() const { return received_; }

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
    bool quitting_ = false;  // the main loop has ended; what runs now must not be cut short
};

} // namespace korvani
