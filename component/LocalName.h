#pragma once
// Names of target files: whatever a server or the page proposes is reduced to one plain file name,
// so that a joined path never leaves the download folder.
#include <string>

#include "support/FileWriter.h"

// The file in which get keeps its resume figures; never the name of a download.
inline constexpr const char* kStateFileName = ".vantrel-state.json";

// How many names createFreeFile tries before it gives up.
inline constexpr int kFreeNameTries = 10000;

// The name as a single path component: text after the last '/' or '\', control characters
// dropped, blanks at both ends trimmed. Empty when nothing usable is left: "", ".", "..", or more
// than a file system takes in one name (255 bytes of UTF-8).
std::u16string safeBaseName(const std::u16string& name);

// The last segment of the address's path (query and fragment left out), as UTF-16; empty when the
// path has none, as for "http://host/" or "http://host".
std::u16string addressName(const std::string& url);

// The file name to use for `wanted`: its safe base name, else that of the address's last segment,
// else "download".
std::u16string localFileName(const std::u16string& wanted, const std::string& url);

// The name as the user will see it: a leading '.' (a hidden file, or one such as ".bashrc" that
// programs read) becomes '_'.
std::u16string visibleName(const std::u16string& name);

// The name the control gives a file it names itself from `wanted` (a server's name or the
// page's "nameCustom") and the address, before a taken name is numbered: whoever needs to know
// which file the control made asks this.
std::u16string chosenFileName(const std::u16string& wanted, const std::string& url);

// The variant `index` of `name`: the name itself for 0, else "stem (index).ext" as browsers
// number them, with the extension after the last '.' (none when that '.' leads the name). The
// stem is shortened, never inside a character, so that the result stays within 255 bytes of
// UTF-8; an extension too long for that counts as part of the stem.
std::u16string numberedName(const std::u16string& name, int index);

// Creates the first free variant of visibleName(`name`) in `parent` as a new folder, the missing
// folders of `parent` first, and puts its path in `path`. Creating it makes the choice atomic, as
// for files, so a new folder never merges into one the user had or another entry took.
bool createFreeFolder(const std::u16string& parent, const std::u16string& name,
                      std::u16string& path);

// The download folder of the settings, else the current folder; named in full, so that the page
// is told where its files really are.
std::u16string downloadFolder(const std::u16string& settingsFolder);

// Creates, with `writer` in mode "wbx", the first free variant of visibleName(`name`) in
// `folder` (below `root` when given, see FileWriter::open) and puts its path in `path`. Creating
// exclusively makes the choice atomic: two pickers, in one process or two, never get the same
// name. The state file's name is never used. False with writer.error() telling why: a fault
// other than a taken name ends the search at once, and FileFault::Exists means that all
// kFreeNameTries names were taken.
bool createFreeFile(Korbex::IO::FileWriter& writer, const std::u16string& folder,
                    const std::u16string& name, std::u16string& path,
                    const std::u16string& root = std::u16string());
