/*
 * Takes the host out of an address by cutting it step by step: after "://", before any path, query
 * or fragment, after the last "@", and before a port.
 */
#include "hosts/nm/NmOrigin.h"

#include <algorithm>
#include <cctype>

std::string nmUrlHost(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) {
        return {};
    }
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        rest = rest.substr(0, rest.find(']') == std::string_view::npos ? 0 : rest.find(']') + 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    // Anything unusual in a host may be read otherwise by the transfer engine: no host then.
    const bool plain = std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 ||
               std::string_view(".-_~[]:%").find(c) != std::string_view::npos;
    });
    if (!plain) {
        return {};
    }
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}
