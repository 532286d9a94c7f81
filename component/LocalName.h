#pragma once
// Names of target files: whatever a server or the page proposes is reduced to one plain file name,
// so that a joined path never leaves the download folder.
#include <string>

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
