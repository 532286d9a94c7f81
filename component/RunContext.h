#pragma once
// What a worker lends the run it starts: the run's own stop, the worker's writer and timer, and the
// settings as they stood when the run started. A later "init" serves only later runs.
#include <memory>
#include <string>

#include "component/RunStop.h"
#include "component/Settings.h"
#include "support/FileWriter.h"
#include "support/Timer.h"

struct RunContext {
    std::shared_ptr<RunStop> stop;
    Korbex::IO::FileWriter& writer;
    Korbex::Threading::Timer& timer;
    SettingsValues settings;
    // The download folder of the settings, else the current folder, named in full.
    std::u16string folder;
};
