/*
 * Maps an entry's kind to a fresh job; an unknown kind yields null for the caller to check.
 */
#include "component/JobKinds.h"

#include "component/FdDownloader.h"

std::shared_ptr<Downloader> makeJob(std::int32_t kind) {
    switch (kind) {
        case Downloader::kFileKind:
            return std::make_shared<Downloader>();
        case Downloader::kFolderKind:
            return std::make_shared<FdDownloader>();
        default:
            return nullptr;
    }
}
