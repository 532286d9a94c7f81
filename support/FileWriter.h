#pragma once
// The writer of one target file: creates missing folders, opens fresh ("wb") or for resuming
// ("rb+"), positions with 64-bit offsets and writes through a large buffer.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Korbex::IO {

// Owner's deleter of a stream: closes it.
struct StreamCloser {
    void operator()(std::FILE* stream) const;
};

class FileWriter {
public:
    FileWriter();
    // Closes a stream the owner left open, so no path out of a job leaks the file.
    virtual ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the missing folders of `path`, then opens it with the stream mode `mode`; a stream
    // still open from before is closed first.
    bool open(const std::u16string& path, const std::u16string& mode);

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

private:
    // Declared before the stream so the stream, which writes into it, is closed first.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
};

// The size of the regular file at `path`, or 0 when it cannot be opened or is no regular file.
std::int64_t fileSize(const std::u16string& path);

}  // namespace Korbex::IO
