#pragma once
// A folder chooser that runs a command: what the command prints is the chosen folder.
#include <memory>
#include <string>

#include "control/FolderChooser.h"

// Runs `sh -c command` with empty input and our standard error. An exit status of 0 means a
// choice: its first line of output (UTF-8, without the line end) is the folder. Any other end
// means cancel.
class CommandFolderChooser final : public FolderChooser {
public:
    explicit CommandFolderChooser(std::string command);

    bool choose(std::u16string& folder) override;

    // The chooser of a host: `command` when given; else the desktop's folder dialog (zenity)
    // where a display exists; else none, and "open_folder" cancels.
    static std::shared_ptr<FolderChooser> forHost(const std::string& command);

private:
    std::string command_;
};
