#pragma once
// The parts of a request in libcurl's terms: the address and the header list.
#include <string>

#include "src/Network/down/CurlHandles.h"

namespace Network {

// The address to fetch, or none when libcurl cannot read `url` as an absolute address with a host.
// A non-empty `objectPath` (path, then "?" and the query, escaped as it is to be sent) replaces
// the address's own.
CurlUrl parseTarget(const std::string& url, const std::string& objectPath);

// The header block ("Name: value\r\n" lines) as a header list. libcurl's own "Accept" is dropped
// unless the block has one, so the request carries just the headers its job built.
CURLcode headerList(const std::string& block, CurlList& list);

}  // namespace Network
