/*
 * A move leaves -1 behind in its source, so one descriptor is never closed by two owners.
 */
#pragma once

// The one owner of a file descriptor: move-only, closes what it holds (-1: nothing).

#include <unistd.h>

#include <utility>

namespace korvani {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // Without this test, a move onto itself would close the descriptor the object should go on
        // holding.
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    void close()
    {
        // 0 is a valid descriptor, so only negative values count as empty.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

} // namespace korvani
