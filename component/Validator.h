#pragma once
// The validator of a partial file (the server's strong ETag, else its Last-Modified), kept in an
// extended attribute of the file itself, so that it travels with the bytes it vouches for and no
// page can lose it. Where the file system refuses extended attributes, none is kept and a resume
// goes unvalidated.
#include <string>

// The validator kept with the file at `path`; empty when there is none.
std::string readValidator(const std::u16string& path);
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
