#include "support/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Utf.h"

namespace Korbex::IO {

namespace {

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

using platform::UniqueFd;

// Where a folder is expected, no descriptor stands for the current folder.
int folderOf(const UniqueFd& fd) {
    return fd.valid() ? fd.get() : AT_FDCWD;
}

struct OpenMode {
    int flags = 0;
    const char* streamMode = nullptr;
};

bool parseMode(const std::u16string& mode, OpenMode& out) {
    if (mode == u"wb") {
        out = {O_WRONLY | O_CREAT | O_TRUNC, "wb"};
    } else if (mode == u"wbx") {
        out = {O_WRONLY | O_CREAT | O_EXCL, "wb"};
    } else if (mode == u"rb+" || mode == u"r+b") {
        out = {O_RDWR, "r+b"};
    } else {
        return false;
    }
    return true;
}

FileError errnoError(int code) {
    switch (code) {
        case EEXIST:
            return {FileFault::Exists, code};
        case ELOOP:
            return {FileFault::Link, code};
        case EISDIR:
        case ENXIO:  // a FIFO without a reader, a socket, a device that is not there
            return {FileFault::NotRegular, code};
        case ENOTDIR:
            return {FileFault::NotFolder, code};
        default:
            return {FileFault::System, code};
    }
}

// Where the file is opened: a folder (the current one when not valid) and a name in it.
struct Place {
    UniqueFd folder;
    std::string name;
};

bool isLinkAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

// Enters the folder `name` of `parent`, creating it when missing; a link there is refused.
FileError enterFolder(const UniqueFd& parent, const std::string& name, UniqueFd& out) {
    for (int attempt = 0;; ++attempt) {
        out = UniqueFd(::openat(folderOf(parent), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.valid()) {
            return {};
        }
        const int code = errno;
        if (code == ENOTDIR || code == ELOOP) {
            return {isLinkAt(folderOf(parent), name) ? FileFault::Link : FileFault::NotFolder,
                    code};
        }
        if (code != ENOENT || attempt > 0) {
            return errnoError(code);
        }
        // Made by someone else in the meantime counts: the next round checks what it is.
        if (::mkdirat(folderOf(parent), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return errnoError(errno);
        }
    }
}

std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        if (end > start) {
            parts.push_back(relative.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The place of `path` reached from `root` through real folders only.
FileError placeBelowRoot(const std::string& root, const std::string& path, Place& place) {
    const std::string head = withoutTrailingSeparators(root);
    const std::string prefix = head == "/" ? head : head + '/';
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return {FileFault::System, EINVAL};
    }
    const std::vector<std::string> parts = components(path.substr(prefix.size()));
    if (parts.empty()) {
        return {FileFault::System, EINVAL};
    }
    for (const std::string& part : parts) {
        if (part == "." || part == "..") {
            return {FileFault::System, EINVAL};
        }
    }
    // The root itself is the user's choice: a link there is followed. It is made only when it is
    // missing, which saves a look-up for every file of a queue.
    UniqueFd folder(::open(head.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() && errno == ENOENT) {
        platform::createFolders(platform::fromUtf8(head));
        folder.reset(::open(head.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder.valid()) {
        return errnoError(errno);
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next;
        if (const FileError error = enterFolder(folder, parts[i], next);
            error.fault != FileFault::None) {
            return error;
        }
        folder = std::move(next);
    }
    place = Place{std::move(folder), parts.back()};
    return {};
}

// The place of `path` after creating its missing folders as named.
Place placeByPath(const std::u16string& widePath, const std::string& path) {
    const std::u16string folder = platform::folderPart(widePath);
    if (!folder.empty() && !platform::pathExists(folder)) {
        // A failure here shows as a failed open of the file itself.
        platform::createFolders(folder);
    }
    return Place{UniqueFd(), path};
}

// Opens without following a link and without blocking, then keeps only a regular file. An
// exclusive creation can only make a new regular file, so it needs neither precaution nor check.
// O_NONBLOCK, there only so that a FIFO cannot block the open, is left on: a regular file
// ignores it.
FileError openRegular(const Place& place, const OpenMode& mode, UniqueFd& out) {
    const bool creates = (mode.flags & O_EXCL) != 0;
    UniqueFd fd(::openat(
        folderOf(place.folder), place.name.c_str(),
        mode.flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (creates ? 0 : O_NONBLOCK), 0666));
    if (!fd.valid()) {
        return errnoError(errno);
    }
    struct stat info {};
    if (!creates && ::fstat(fd.get(), &info) != 0) {
        return errnoError(errno);
    }
    if (!creates && !S_ISREG(info.st_mode)) {
        return {FileFault::NotRegular, 0};
    }
    out = std::move(fd);
    return {};
}

bool toWhence(int origin, int& whence) {
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            return true;
        case 1:
            whence = SEEK_CUR;
            return true;
        case 2:
            whence = SEEK_END;
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string reasonText(const FileError& error) {
    switch (error.fault) {
        case FileFault::None:
            return "";
        case FileFault::Exists:
            return "the name is taken";
        case FileFault::Link:
            return "a link at the target";
        case FileFault::NotRegular:
            return "not a regular file";
        case FileFault::NotFolder:
            return "not a folder on the way to the target";
        case FileFault::System:
            break;
    }
    // The description table itself, not strerror: that one follows the locale's language, and
    // the text is part of what the page is told.
    const char* description = strerrordesc_np(error.code);
    std::string text =
        description != nullptr ? description : "file error " + std::to_string(error.code);
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

void StreamCloser::operator()(std::FILE* stream) const {
    std::fclose(stream);
}

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() = default;

bool FileWriter::fail(FileFault fault, int code) {
    error_ = FileError{fault, code};
    return false;
}

bool FileWriter::failWithErrno() {
    error_ = errnoError(errno);
    forgetPlace();
    return false;
}

void FileWriter::forgetPlace() {
    position_ = -1;
    length_ = -1;
}

void FileWriter::movedTo(std::int64_t position) {
    position_ = position;
    if (position_ >= 0 && length_ >= 0) {
        length_ = std::max(length_, position_);
    }
}

bool FileWriter::open(const std::u16string& path, const std::u16string& mode,
                      const std::u16string& root) {
    if (stream_ && !close()) {
        return false;
    }
    error_ = FileError{};
    std::string systemPath;
    std::string systemRoot;
    OpenMode openMode;
    if (!platform::toSystemPath(path, systemPath) || !parseMode(mode, openMode) ||
        (!root.empty() && !platform::toSystemPath(root, systemRoot))) {
        return fail(FileFault::System, EINVAL);
    }
    Place place;
    if (root.empty()) {
        place = placeByPath(path, systemPath);
    } else if (const FileError error = placeBelowRoot(systemRoot, systemPath, place);
               error.fault != FileFault::None) {
        error_ = error;
        return false;
    }
    UniqueFd fd;
    if (const FileError error = openRegular(place, openMode, fd); error.fault != FileFault::None) {
        error_ = error;
        return false;
    }
    std::unique_ptr<std::FILE, StreamCloser> stream(::fdopen(fd.get(), openMode.streamMode));
    if (!stream) {
        return failWithErrno();
    }
    fd.release();
    if (!buffer_) {
        // Left uninitialised: clearing 1 MiB for every file costs more than a small file's
        // download.
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    }
    std::setvbuf(stream.get(), buffer_.get(), _IOFBF, kBufferSize);
    stream_ = std::move(stream);
    position_ = 0;
    // "wb" empties the file and "wbx" makes it; "rb+" keeps what is there.
    length_ = (openMode.flags & O_RDWR) != 0 ? -1 : 0;
    return true;
}

bool FileWriter::write(const char* data, std::int32_t length) {
    if (!stream_ || data == nullptr || length <= 0) {
        return fail(FileFault::System, stream_ ? EINVAL : EBADF);
    }
    const auto size = static_cast<std::size_t>(length);
    if (std::fwrite(data, 1, size, stream_.get()) != size) {
        return failWithErrno();
    }
    // The length grows with the bytes written past it, whether or not they are still buffered.
    const std::int64_t before = position_;
    position_ = -1;
    if (before >= 0) {
        movedTo(before + length);
    }
    return true;
}

bool FileWriter::flush() {
    if (!stream_) {
        return fail(FileFault::System, EBADF);
    }
    return std::fflush(stream_.get()) == 0 || failWithErrno();
}

bool FileWriter::seek(std::int64_t offset, int origin) {
    int whence = SEEK_SET;
    if (!stream_ || !toWhence(origin, whence)) {
        return fail(FileFault::System, stream_ ? EINVAL : EBADF);
    }
    if (whence == SEEK_SET && offset >= 0 && offset == position_) {
        return true;
    }
    if (::fseeko(stream_.get(), static_cast<off_t>(offset), whence) != 0) {
        return failWithErrno();
    }
    const std::int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : length_;
    position_ = -1;
    if (from >= 0) {
        movedTo(from + offset);
    }
    return true;
}

int FileWriter::descriptor() const {
    return stream_ != nullptr ? ::fileno(stream_.get()) : -1;
}

bool FileWriter::cutAt(std::int64_t length) {
    if (!flush()) {
        return false;
    }
    if (length == length_) {
        return true;
    }
    if (::ftruncate(::fileno(stream_.get()), static_cast<off_t>(length)) != 0) {
        return failWithErrno();
    }
    length_ = length;
    return true;
}

bool FileWriter::close() {
    if (!stream_) {
        return fail(FileFault::System, EBADF);
    }
    // A write that failed earlier lost bytes even if the final flush succeeds; fclose releases
    // the stream whatever the outcome.
    const bool failedBefore = std::ferror(stream_.get()) != 0;
    forgetPlace();
    if (std::fclose(stream_.release()) != 0) {
        return failWithErrno();
    }
    if (failedBefore) {
        // The failed write recorded its reason already, unless a later call replaced it.
        return error_.fault != FileFault::None ? false : fail(FileFault::System, EIO);
    }
    return true;
}

std::int64_t fileSize(const std::u16string& path) {
    std::string systemPath;
    struct stat info {};
    // Looked up, never opened: opening a FIFO would block; a link is no file of ours.
    if (!platform::toSystemPath(path, systemPath) || ::lstat(systemPath.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace Korbex::IO
