#pragma once
// Short English texts that name why a download failed, for the page and the log. They are part of
// what the page is told, so each one stays the same from run to run and does not follow the locale.
#include <curl/curl.h>

#include <string>

#include "src/Network/down/Failure.h"

namespace Network {

// The failure of a transfer that libcurl ended with `code`. `osErrno` is the system error libcurl
// saw (CURLINFO_OS_ERRNO, 0 when none); it tells a refused connection or a reset one from other
// failures of the same code. An empty reason for CURLE_OK, which is no failure.
Failure curlFailure(CURLcode code, long osErrno);

// "HTTP 404 Not Found": the status with its standard reason phrase, or "HTTP 599" alone for a
// status without one known here. The phrase is the standard one, never the server's own text.
Failure httpStatusFailure(long status);

}  // namespace Network
