#pragma once
// The worker for folder entries: each entry it takes runs as a folder run.
#include "component/Downloader.h"

class FdDownloader : public Downloader {
public:
    FdDownloader() : Downloader(kFolderKind) {}
};
