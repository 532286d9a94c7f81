#pragma once
// What a partial file carries to say that it is the one a download left: the validator of its
// bytes (the server's strong ETag, else its Last-Modified), the unfinished mark, and its identity
// at the last write (length, modification time, device and inode). All are extended attributes of
// the file itself, so that they travel with the bytes they vouch for and no page can lose them.
// Where the file system refuses extended attributes none is kept, and a resume there goes
// unvalidated unless the page keeps the validator.
#include <cstdint>
#include <optional>
#include <string>

// The validator kept with the file at `path`; empty when there is none.
std::string readValidator(const std::u16string& path);
// The same, read from the open file.
std::string readValidator(int fd);
// Keeps `validator` with the file; an empty one removes what was kept. False when it cannot.
bool keepValidator(const std::u16string& path, const std::string& validator);

// Marks the file as one that a download is writing and has not finished, or, with `unfinished`
// false, clears the mark. A host that serves less trusted pages lets them resume only into such
// files, never into a file the user had.
bool markUnfinished(const std::u16string& path, bool unfinished);
bool isUnfinished(const std::u16string& path);
// Whether the file system of the file at `path` keeps such marks; where it does not, no file
// carries one, and its absence says nothing.
bool keepsMarks(const std::u16string& path);

// A file as the system sees it: any write changes its length or modification time, and a file put
// in its place has another inode.
struct FileIdentity {
    std::int64_t length = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The time of the last change to the file or its attributes, which no program can set back;
    // 0 when not known (the identity kept with the file, which its own keeping changes).
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Whether the file is still the one whose identity was kept. A disk attached again may get
// another device number, so the device is not compared.
bool stillTheSame(const FileIdentity& kept, const FileIdentity& now);
// The same, and, where the change time was kept, not touched since at all: an edit whose
// modification time was put back still tells.
bool untouchedSince(const FileIdentity& kept, const FileIdentity& now);

// The identity of the open file, or of the file at `path` (not through a link); none when it
// cannot be read.
std::optional<FileIdentity> identityOf(int fd);
std::optional<FileIdentity> identityOf(const std::string& path);
// Keeps the open file's identity as it is now, after a write; false when it cannot.
bool keepIdentity(int fd);
// The identity kept with the open file at its last write; none when none was kept (another
// program's file, an older version's, or a file system without attributes).
std::optional<FileIdentity> keptIdentity(int fd);
// Removes the kept identity of the file at `path`, as a complete file needs none.
bool dropIdentity(const std::u16string& path);
