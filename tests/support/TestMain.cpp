// Every test binary runs inside the kind of application the program runs in (widgets, for its
// file panels), so coroutines resume on its event loop and Qt's test helpers find that type, and
// ends as the program ends.
#include "base/ProcessEnd.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <csignal>

namespace {

// A test binary that crashes shows where: the stack of the thread the signal hit goes to the
// standard error, and then the signal ends the process as it would have. (AddressSanitizer's
// own report does this in that build.)
void printStackAndEnd(int signal)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    static const char heading[] = "\nFatal signal; the stack of the thread it hit:\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, heading, sizeof heading - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::raise(signal);
}

void printStacksOfCrashes()
{
#if !defined(__SANITIZE_ADDRESS__)
    void* first[1];
    backtrace(first, 1);  // loads the unwinder now, not inside the handler
    struct sigaction action {};
    action.sa_handler = printStackAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    printStacksOfCrashes();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    int code = 1;
    {
        QApplication app(argc, argv);
        // Each test binary keeps its settings to itself, so tests running side by side cannot see
        // each other's stored style.
        QTemporaryDir settingsDir;
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir.path());
        QApplication::setOrganizationName("Korvani");
        QApplication::setApplicationName("korvani-tests");
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    korvani::endProcess(code);
}
