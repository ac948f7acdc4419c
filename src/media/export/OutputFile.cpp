#include "OutputFile.h"

#include "media/model/Asset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

namespace korvani {

namespace {

constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t randomLength = 8;
constexpr std::string_view privateSuffix = ".part";

std::string reasonOf(int error) { return std::generic_category().message(error); }

// What the private folders of one destination are called: a leading dot hides them, and a part
// of the destination's name (bounded, so the whole stays a legal name) says what they hold.
std::string privatePrefix(const std::string& name) { return "." + name.substr(0, 200) + "."; }

bool isPrivateName(const std::string& entry, const std::string& prefix)
{
    return entry.size() == prefix.size() + randomLength + privateSuffix.size() && entry.starts_with(prefix) &&
           entry.ends_with(privateSuffix) && entry.find_first_not_of(letters, prefix.size()) == prefix.size() + randomLength;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    const int listing = ::dup(folder);  // fdopendir takes the descriptor it is given
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string throughDescriptor(int folder, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

} // namespace

void OutputFile::fail(const std::string& reason) const
{
    throw MediaError("The file “" + name_ + "” couldn’t be written: " + reason + ".");
}

void OutputFile::folderFails(const std::string& what, int error) const
{
    throw MediaError("The folder “" + folderName_ + "” " + what + " (" + reasonOf(error) + ").");
}

OutputFile::OutputFile(const std::filesystem::path& destination)
{
    // A link is followed: the link stays, and the file it names is replaced.
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(destination, error);
    if (const auto resolved = std::filesystem::weakly_canonical(target, error); !error)
        target = resolved;
    name_ = target.filename().string();
    const std::filesystem::path folder = target.parent_path();
    folderName_ = folder.has_filename() ? folder.filename().string() : folder.string();

    folder_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_.get() < 0)
        folderFails("can’t be opened", errno);
    std::optional<mode_t> earlierMode;
    struct stat existing {};
    if (::fstatat(folder_.get(), name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            fail("there is a folder of that name");
        if (!S_ISREG(existing.st_mode))
            fail("there is something of that name that isn’t a file");
        earlierMode = existing.st_mode & 0777;
    } else if (errno == ENAMETOOLONG) {
        fail("the name is too long");
    } else if (errno != ENOENT) {
        fail("it can’t be reached (" + reasonOf(errno) + ")");
    }

    removeStaleFolders();
    makePrivateFolder();
    file_ = FileDescriptor(::openat(private_.get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_.get() < 0)
        fail(errno == ENAMETOOLONG ? std::string("the name is too long") : "it can’t be created (" + reasonOf(errno) + ")");
    written_.emplace(throughDescriptor(private_.get(), name_));
    // A replaced file keeps who may read it.
    if (earlierMode && ::fchmod(file_.get(), *earlierMode) != 0)
        fail("its permissions can’t be set (" + reasonOf(errno) + ")");
}

// A private folder that no running export holds was left by one that was killed.
void OutputFile::removeStaleFolders() const
{
    const std::string prefix = privatePrefix(name_);
    for (const std::string& entry : namesIn(folder_.get())) {
        if (!isPrivateName(entry, prefix))
            continue;
        struct stat found {};
        if (::fstatat(folder_.get(), entry.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || found.st_uid != ::geteuid())
            continue;
        // Before private folders, the hidden file itself lay beside the destination.
        const bool isFolder = S_ISDIR(found.st_mode);
        if (!isFolder && !S_ISREG(found.st_mode))
            continue;
        const FileDescriptor held(
            ::openat(folder_.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0)));
        if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (isFolder) {
            for (const std::string& inside : namesIn(held.get()))
                ::unlinkat(held.get(), inside.c_str(), 0);
        }
        ::unlinkat(folder_.get(), entry.c_str(), isFolder ? AT_REMOVEDIR : 0);
    }
}

void OutputFile::makePrivateFolder()
{
    const std::string prefix = privatePrefix(name_);
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        std::string candidate = prefix;
        for (size_t i = 0; i < randomLength; ++i)
            candidate += letters[random() % (sizeof letters - 1)];
        candidate += privateSuffix;
        if (::mkdirat(folder_.get(), candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            folderFails("can’t be written to", errno);
        }
        FileDescriptor opened(::openat(folder_.get(), candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Locked, then checked: still ours, private, and not removed meanwhile as a stale folder
        // by an export starting beside the same destination. On a file system without locks no
        // folder is ever taken for stale, so none is needed.
        struct stat made {};
        const bool locked = opened.get() >= 0 && (::flock(opened.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
        if (locked && ::fstat(opened.get(), &made) == 0 && made.st_uid == ::geteuid() && (made.st_mode & 077) == 0 &&
            made.st_nlink > 0) {
            private_ = std::move(opened);
            privateFolder_.emplace(throughDescriptor(folder_.get(), candidate));
            return;
        }
        if (attempt >= 100)
            fail("its private folder can’t be made");
    }
}

void OutputFile::commit()
{
    // On the disk before it takes the destination's name, so the name never points at a file
    // the system has not stored yet.
    if (::fsync(file_.get()) != 0)
        throw MediaError("The file “" + name_ + "” couldn’t be completed: " + reasonOf(errno) + ".");
    // Only the file written takes the name, whatever may have been put in its place meanwhile.
    struct stat written {}, named {};
    if (::fstat(file_.get(), &written) != 0 ||
        ::fstatat(private_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || written.st_dev != named.st_dev ||
        written.st_ino != named.st_ino)
        throw MediaError("The file “" + name_ + "” couldn’t be put in place: it was replaced while it was written.");
    if (::renameat(private_.get(), name_.c_str(), folder_.get(), name_.c_str()) != 0)
        throw MediaError("The file “" + name_ + "” couldn’t be put in place: " + reasonOf(errno) + ".");
    written_->keep();
    // The new name on the disk too. The file is in place by now, so a failure here is not
    // reported as a failed export.
    ::fsync(folder_.get());
}

} // namespace korvani
