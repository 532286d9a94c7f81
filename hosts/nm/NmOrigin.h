#pragma once
// Hosts of addresses, to tell whether a download goes to the page's own site.
#include <string>
#include <string_view>

// The host part of an absolute address ("scheme://[user@]host[:port]/..."), in lower case, IPv6
// brackets kept; empty when the address has none or the host holds a character a host
// name does not.
std::string nmUrlHost(std::string_view url);
