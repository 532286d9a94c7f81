#pragma once
// The download folder of a run on one of two file systems: the temporary folder's own (ext4 or
// overlay, which keep user extended attributes) or a ramfs mounted over it, which keeps none, so
// that the control's marks and validators are not there to lean on. Mounting needs root; where it
// fails, the ramfs cases fail saying why, or are skipped when VANTREL_TEST_SKIP_RAMFS=1 says so.
#include <ostream>
#include <string>

namespace vantrel::test {

enum class FileSystem { Plain, Ramfs };

inline const FileSystem kBothFileSystems[] = {FileSystem::Plain, FileSystem::Ramfs};

std::string fileSystemName(FileSystem fileSystem);
void PrintTo(FileSystem fileSystem, std::ostream* out);

class DownloadFileSystem {
public:
    // Creates `folder` and, for ramfs, mounts one over it.
    DownloadFileSystem(const std::string& folder, FileSystem fileSystem);
    // Unmounts (lazily, so that a host still running cannot keep it) before the folder goes.
    ~DownloadFileSystem();
    DownloadFileSystem(const DownloadFileSystem&) = delete;
    DownloadFileSystem& operator=(const DownloadFileSystem&) = delete;

    FileSystem kind() const { return kind_; }
    // True when the folder is on the file system asked for; otherwise the running test has failed
    // fatally, or was skipped, with the reason.
    bool ready() const;

private:
    std::string folder_;
    FileSystem kind_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace vantrel::test
