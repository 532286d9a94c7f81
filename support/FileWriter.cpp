#include "support/FileWriter.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

#include "platform/Path.h"

namespace Korbex::IO {

namespace {

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// Received blocks are up to 1 MiB; a buffer of that size turns each into at most one system write.
constexpr std::size_t kBufferSize = 1024 * 1024;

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

void createParentFolders(const std::u16string& path) {
    const std::u16string folder = platform::folderPart(path);
    if (!folder.empty() && !platform::pathExists(folder)) {
        // A failure here shows as a failed open of the file itself.
        platform::createFolders(folder);
    }
}

}  // namespace

void StreamCloser::operator()(std::FILE* stream) const {
    std::fclose(stream);
}

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() = default;

bool FileWriter::open(const std::u16string& path, const std::u16string& mode) {
    stream_.reset();
    std::string systemPath;
    std::string systemMode;
    if (!platform::toSystemPath(path, systemPath) || !platform::toSystemPath(mode, systemMode)) {
        return false;
    }
    createParentFolders(path);
    // "e": the descriptor is not inherited by programs that this process starts.
    systemMode += 'e';
    std::unique_ptr<std::FILE, StreamCloser> stream(
        std::fopen(systemPath.c_str(), systemMode.c_str()));
    if (!stream) {
        return false;
    }
    if (!buffer_) {
        // Left uninitialised: clearing 1 MiB for every file costs more than a small file's
        // download.
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    }
    std::setvbuf(stream.get(), buffer_.get(), _IOFBF, kBufferSize);
    stream_ = std::move(stream);
    return true;
}

bool FileWriter::write(const char* data, std::int32_t length) {
    if (!stream_ || data == nullptr || length <= 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(length);
    return std::fwrite(data, 1, size, stream_.get()) == size;
}

bool FileWriter::flush() {
    return stream_ && std::fflush(stream_.get()) == 0;
}

bool FileWriter::seek(std::int64_t offset, int origin) {
    int whence = SEEK_SET;
    if (!stream_ || !toWhence(origin, whence)) {
        return false;
    }
    return ::fseeko(stream_.get(), static_cast<off_t>(offset), whence) == 0;
}

bool FileWriter::cutAt(std::int64_t length) {
    return stream_ && std::fflush(stream_.get()) == 0 &&
           ::ftruncate(::fileno(stream_.get()), static_cast<off_t>(length)) == 0;
}

bool FileWriter::close() {
    if (!stream_) {
        return false;
    }
    // A write that failed earlier lost bytes even if the final flush succeeds; fclose releases
    // the stream whatever the outcome.
    const bool failedBefore = std::ferror(stream_.get()) != 0;
    const bool closed = std::fclose(stream_.release()) == 0;
    return closed && !failedBefore;
}

std::int64_t fileSize(const std::u16string& path) {
    std::string systemPath;
    if (!platform::toSystemPath(path, systemPath)) {
        return 0;
    }
    const std::unique_ptr<std::FILE, StreamCloser> stream(std::fopen(systemPath.c_str(), "rbe"));
    struct stat info {};
    if (!stream || ::fstat(::fileno(stream.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace Korbex::IO
