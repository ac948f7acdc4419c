#pragma once

#include <filesystem>

namespace korvani {

// A file that goes with its owner unless it was kept: what an operation writes stays behind
// only once the operation has handed it on, never after a failure, a cancellation or a quit.
class OwnedFile {
public:
    explicit OwnedFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~OwnedFile();
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The file outlives this owner.
    void keep() { path_.clear(); }

private:
    std::filesystem::path path_;  // empty once kept
};

} // namespace korvani
