#pragma once
// The writer of one target file: creates missing folders, opens fresh ("wb"), exclusively ("wbx")
// or for resuming ("rb+"), positions with 64-bit offsets and writes through a large buffer.
//
// Opening never follows a link at the file, never blocks (a FIFO or device at the path is refused
// untouched) and, below a given root, never enters or creates a folder through a link.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Korbex::IO {

// Why the last failed call of a writer failed.
enum class FileFault {
    None,
    Exists,      // "wbx": the name is taken
    Link,        // a symbolic link at the file, or at a folder below the root
    NotRegular,  // a FIFO, device, socket or folder at the file
    NotFolder,   // something other than a folder where a folder of the path should be
    System,      // any other refusal of the system: see `code`
};

struct FileError {
    FileFault fault = FileFault::None;
    int code = 0;  // the errno of the failing call

    bool operator==(const FileError&) const = default;
};

// A short text for a message or a log: "no space left on device", "not a regular file", ...
std::string reasonText(const FileError& error);

// Owner's deleter of a stream: closes it.
struct StreamCloser {
    void operator()(std::FILE* stream) const;
};

class FileWriter {
public:
    // Received blocks are up to 1 MiB; a buffer of that size turns each into at most one system
    // write. Bytes written since the last open, seek, flush or cut stay in it, out of the file,
    // while they total less than this.
    static constexpr std::size_t kBufferSize = 1024 * 1024;

    FileWriter();
    // Closes a stream the owner left open, so no path out of a job leaks the file.
    virtual ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens `path` with the stream mode `mode`: "wb" creates or empties, "wbx" creates only a
    // file that does not exist yet (FileFault::Exists otherwise), "rb+" opens an existing file
    // keeping its bytes. A stream still open from before is closed first; when that close fails
    // the open fails with the close's error and opens nothing, so no lost byte goes unreported.
    //
    // Without `root` the missing folders of `path` are created as named. With `root` (a folder
    // that `path` lies below) every folder between them is entered or created one by one and must
    // be a real folder, never a link; "." and ".." are refused there.
    bool open(const std::u16string& path, const std::u16string& mode,
              const std::u16string& root = std::u16string());

    // True only when all `length` bytes were accepted: a short write (disk full) is a failure.
    bool write(const char* data, std::int32_t length);

    // Writes out buffered bytes; true when they reached the file system.
    bool flush();

    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool seek(std::int64_t offset, int origin);

    // Writes out buffered bytes and cuts the file to `length` bytes.
    bool cutAt(std::int64_t length);

    // True when a stream was open and every buffered byte was written before it closed.
    virtual bool close();

    bool isOpen() const { return stream_ != nullptr; }
    // The open file's descriptor, -1 when none is open; it stays the writer's own.
    int descriptor() const;

    // Why the last failed open, write, flush, seek, cut or close failed; kept until the next
    // failure or the next open.
    const FileError& error() const { return error_; }

private:
    bool fail(FileFault fault, int code);
    bool failWithErrno();
    // Where the stream stands and how long the file is, as far as this writer's own calls tell;
    // -1 when unknown. A seek to where the stream stands and a cut at the file's length need no
    // system call, and a fresh file of a queue would pay both.
    void forgetPlace();
    void movedTo(std::int64_t position);

    // Declared before the stream so the stream, which writes into it, is closed first.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
    FileError error_;
    std::int64_t position_ = -1;
    std::int64_t length_ = -1;
};

// The size of the regular file at `path`, or 0 when it cannot be opened or is no regular file.
std::int64_t fileSize(const std::u16string& path);

}  // namespace Korbex::IO
