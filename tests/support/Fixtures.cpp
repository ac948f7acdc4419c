/*
 * Gives tests their working surroundings: temporary folders, processor clocks, a way to drain the
 * main thread's queue, and short videos. External programs are started through run(), which blocks
 * until they exit; ffmpeg() turns a failed run into a test failure, and makeVideo() only assembles
 * argument lists for it. The remaining helpers read files, folders and stream properties back for
 * checking.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include "base/MainThread.h"

#include <QProcess>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace korvani::test {

namespace detail {
void awaitTimedOut()
{
    std::fprintf(stderr, "FATAL: an awaited task did not finish in time\n");
    // Returning is not possible here: the unfinished coroutine still holds pointers to local
    // variables of await().
    std::abort();
}
} // namespace detail

namespace {
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    // For example, 2 s and 500000000 ns give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

void runPosted()
{
    QEventLoop loop;
    // The quit queues up behind the calls posted earlier, so the loop ends after they have run.
    postToMain(QCoreApplication::instance(), [&loop] { loop.quit(); });
    loop.exec();
    // A nested loop leaves deletions requested outside it pending, so they are delivered
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TempDir::TempDir()
{
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("korvani-test-" + std::to_string(rd()));
        // False means the name is already taken, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(path_))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    // With an error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// Returns -1 when the program does not start within 10 s or crashes. An empty argv throws at
// argv.at(0).
int run(const std::vector<std::string>& argv, std::string* out)
{
    QProcess process;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    // With `out` the program's error output is captured and left unread; otherwise it shows in the
    // test's own.
    process.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(QString::fromStdString(argv.at(0)), args);
    if (!process.waitForStarted(10000))
        return -1;
    // A program that reads its standard input gets end of file instead of waiting forever.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (out)
        *out = process.readAllStandardOutput().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The assertion returns from this function only; callers carry on after a failure.
    ASSERT_EQ(run(argv), 0) << "ffmpeg failed";
}

std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& streams)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!streams.empty())
        argv.insert(argv.end(), {"-select_streams", streams});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string out;
    run(argv, &out);
    // Values come one per line, so "640\n" becomes "640"; breaks between several values stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::filesystem::path makeVideo(const std::filesystem::path& file, const VideoSpec& spec)
{
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + spec.rate + ":duration=" + seconds};
    if (spec.audio)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(spec.toneHz) + ":sample_rate=44100:duration=" + seconds});
    // These options must follow the inputs, because ffmpeg applies options to the next file named.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.audio)
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    if (spec.rotate.empty()) {
        args.push_back(file.string());
        ffmpeg(args);
        return file;
    }
    // ffmpeg keeps rotation metadata only when stream-copying, so remux.
    const auto plain = file.parent_path() / ("unrotated-" + file.filename().string());
    args.push_back(plain.string());
    ffmpeg(args);
    ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + spec.rotate, file.string()});
    // The intermediate shares the folder with the result and must not show up beside it.
    std::filesystem::remove(plain);
    return file;
}

} // namespace korvani::test
