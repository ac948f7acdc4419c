#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace korvani::test {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs a program with arguments (no shell); returns its exit code. Standard output goes to `out` if given.
int run(const std::vector<std::string>& argv, std::string* out = nullptr);

// ffmpeg -y -hide_banner -loglevel error <args>; fails the test when ffmpeg fails.
void ffmpeg(const std::vector<std::string>& args);

// ffprobe's value of one entry, e.g. probe(file, "stream=width", "v:0").
std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& streams = "");

// A test video: lavfi testsrc2 picture of the given size and rate, a sine tone (unless silent), H.264/AAC.
struct VideoSpec {
    int width = 640;
    int height = 360;
    std::string rate = "30";
    double seconds = 10;
    bool audio = true;
    double toneHz = 440;
    // Container rotation tag, e.g. "270": the display matrix phones write for portrait recordings
    // (a quarter turn clockwise, shown by ffprobe as rotation -90).
    std::string rotate;
};
std::filesystem::path makeVideo(const std::filesystem::path& file, const VideoSpec& spec = {});

// A file's bytes (empty when it cannot be read), and the names in a folder.
std::string bytesOf(const std::filesystem::path& file);
std::set<std::string> namesIn(const std::filesystem::path& folder);

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
[[noreturn]] void awaitTimedOut();
} // namespace detail

// Runs the event loop until a task started on the main thread ends; returns its result or
// rethrows its exception. A task that does not end in time aborts the test binary.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(120))
{
    std::exception_ptr error;
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = detail::captureVoid(std::move(task), &error, &done);
        while (!done && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done)
            detail::awaitTimedOut();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = detail::capture(std::move(task), &result, &error, &done);
        while (!done && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done)
            detail::awaitTimedOut();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Spins the event loop until `done()` or the timeout; returns done().
template <typename Pred>
bool spinUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Processor time used so far by the calling thread, or by the whole process, in seconds: what a
// piece of work costs, which other processes on a busy machine do not add to as they do to the
// wall clock.
double threadCpuSeconds();
double processCpuSeconds();

// Runs what was posted to the main thread before this call, deferred deletions included, as the
// application's loop does before it goes idle: a late call that a worker had already posted has
// arrived when this returns.
void runPosted();

} // namespace korvani::test
