#pragma once
// The folder browser of "open_folder", supplied by the host.
#include <string>

class FolderChooser {
public:
    virtual ~FolderChooser() = default;

    // Asks the user for a folder and returns once the user has answered: true with `folder` set
    // (empty when the choice has no path), false when the user cancelled. Called on a thread of
    // its own, never the page's; two choices may be open at the same time.
    virtual bool choose(std::u16string& folder) = 0;
};
