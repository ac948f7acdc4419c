/*
 * Turns termination signals into an orderly quit of the Qt main loop. The handler and the object
 * share a file-level pipe, since a signal handler is passed no object pointer.
 */
#include "ProcessSignals.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace korvani {

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // The pipe is non-blocking, so when it is full the number is dropped instead of hanging the
    // handler.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

void setAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void ProcessSignals::setUp()
{
    setAction(SIGXFSZ, SIG_IGN);
}

QuitOnSignals::QuitOnSignals()
{
    // Without a pipe the signals keep their default action.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPipe(); });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    // Handlers go in last, when the pipe and its notifier are ready.
    for (const int signal : quitSignals)
        setAction(signal, onSignal);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!notifier_)
        return;
    // Handlers come off before the pipe closes, or a late signal would write to a closed or reused
    // descriptor.
    for (const int signal : quitSignals)
        setAction(signal, SIG_DFL);
    delete notifier_;
    for (int& end : signalPipe) {
        ::close(end);
        end = -1;
    }
}

void QuitOnSignals::readPipe()
{
    unsigned char number = 0;
    // Drains the pipe until a read finds it empty; SIGINT followed by SIGTERM leaves received_ at
    // SIGINT.
    while (::read(signalPipe[0], &number, 1) == 1) {
        if (received_ == 0)
            received_ = number;
    }
    // Once the main loop has ended the operations are being ended and awaited; quitting again
    // would end that wait too.
    if (received_ != 0 && !quitting_) {
        quitting_ = true;
        QCoreApplication::quit();
    }
}

} // namespace korvani
