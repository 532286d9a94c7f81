#pragma once
// Where the files of a new folder go: the folder lies under the download folder by a safe name,
// and each file keeps its place relative to the folder, never outside it.
#include <string>

// The folder's name under the download folder: `nameLoc` reduced to a safe name (separators at
// its end ignored), else the last part of the page's old folder path, else "download".
std::u16string placedFolderName(const std::u16string& nameLoc, const std::u16string& oldFolder);

// The file's path under `newFolder`: what follows the first occurrence of `oldFolder` in
// `filePath` (the whole path when it does not occur), with '/' or '\' as separators. Empty when the
// file would not lie inside the folder: the rest does not begin with a separator (it would glue
// onto the folder's name), it names no file, or one of its parts is "..", or not a usable name.
std::u16string placedFilePath(const std::u16string& filePath, const std::u16string& oldFolder,
                              const std::u16string& newFolder);
