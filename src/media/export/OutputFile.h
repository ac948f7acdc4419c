#pragma once

// The file an export writes, held by descriptors from the start, so that no name along the way
// can be swapped under it: the destination's folder is opened once, the file is written inside
// a private folder (mode 0700) made beside the destination, and it takes the destination's name
// by a rename between the two held folders. Neither a folder that others may write nor a
// destination folder renamed meanwhile can redirect the file or strand it.

#include "base/FileDescriptor.h"
#include "base/OwnedFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvani {

class OutputFile {
public:
    // Refuses, with the reason, a destination that is there and is not a file (or a link to
    // one), a name that cannot be made and a folder that cannot be written; removes the private
    // folders that exports killed earlier left beside this destination. Throws MediaError.
    explicit OutputFile(const std::filesystem::path& destination);
    // Removes the written file, unless it was put in place, and the private folder.
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The destination's file name, for messages.
    const std::string& name() const { return name_; }
    // Where the writer writes, by name: inside the private folder, reached through its descriptor.
    const std::filesystem::path& writingPath() const { return written_->path(); }
    // Once the writer has closed the file: puts it on the disk, then in place of the destination
    // (a file there is replaced, and its permissions carry over), and makes the new name durable.
    void commit();

private:
    [[noreturn]] void fail(const std::string& reason) const;
    [[noreturn]] void folderFails(const std::string& what, int error) const;
    void removeStaleFolders() const;
    void makePrivateFolder();

    std::string name_;
    std::string folderName_;
    // In the order they go: the file (unless put in place), then the private folder, then the
    // lock on it, then the destination's folder, through which both are reached.
    FileDescriptor folder_;                   // the destination's folder
    FileDescriptor private_;                  // the private folder, locked while this export holds it
    std::optional<OwnedFile> privateFolder_;  // the private folder by its name in folder_
    FileDescriptor file_;                     // the written file
    std::optional<OwnedFile> written_;        // the written file by its name in private_
};

} // namespace korvani
