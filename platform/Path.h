#pragma once
// Path functions on POSIX paths in UTF-16; the separator is '/'.
#include <string>

namespace platform {

// Joins with exactly one '/'. An empty folder gives the name alone (the current folder, never the
// root); leading '/' of the name are dropped so that a name cannot leave the folder.
std::u16string combinePath(const std::u16string& folder, const std::u16string& name);

// The text after the last '/', or the whole path when it has none.
std::u16string fileNamePart(const std::u16string& path);

// The text before the last '/' ("/" for a file in the root), or empty when the path has none.
std::u16string folderPart(const std::u16string& path);

// The extension of the file-name part from its last '.', dot included ("a.tar.gz" gives ".gz"),
// or empty text when the file-name part has no dot.
std::u16string extensionPart(const std::u16string& path);

// Whether a file or folder exists at the path.
bool pathExists(const std::u16string& path);

// Whether nothing at all is at the path, not even a link (which is not followed); false when that
// cannot be told.
bool nothingAt(const std::u16string& path);

// Creates the folder with every missing parent; true when the folder exists afterwards.
bool createFolders(const std::u16string& path);

// The path as the file system takes it (UTF-8); false for an empty path or one holding a NUL,
// which the file system would silently cut.
bool toSystemPath(const std::u16string& path, std::string& out);

}  // namespace platform
