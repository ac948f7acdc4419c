#pragma once

// Worker threads carry a short name, so a stack dump or a profiler shows which stage is which.

#include <array>
#include <cstddef>
#include <thread>
#include <utility>

namespace korvani {

// Linux keeps 15 characters of a thread's name and refuses a longer one.
inline constexpr std::size_t threadNameLength = 15;

// Names the calling thread; `name` has at most threadNameLength characters.
void nameCurrentThread(const char* name);

// Names the calling thread while it lives, then gives it back its name: for work lent a thread of
// a pool.
class ScopedThreadName {
public:
    explicit ScopedThreadName(const char* name);
    ~ScopedThreadName();
    ScopedThreadName(const ScopedThreadName&) = delete;
    ScopedThreadName& operator=(const ScopedThreadName&) = delete;

private:
    std::array<char, threadNameLength + 1> previous_{};
};

// Starts `work` on a thread that carries `name` from its start; the returned owner joins it.
template <std::size_t N, typename Work>
std::jthread startNamedThread(const char (&name)[N], Work work)
{
    static_assert(N - 1 <= threadNameLength, "Linux keeps 15 characters of a thread's name");
    return std::jthread([name, work = std::move(work)]() mutable {
        nameCurrentThread(name);
        work();
    });
}

} // namespace korvani
