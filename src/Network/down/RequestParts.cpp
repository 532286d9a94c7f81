/*
 * Turns a job's address and header block into libcurl objects. parseTarget builds a CURLU from the
 * address and may then swap in another path and query. headerList splits the header block into a
 * curl_slist, adding a bare Accept when the block has none. Both report failure without throwing:
 * parseTarget gives an empty CurlUrl, and headerList gives the CURLcode of the append that failed.
 */
#include "src/Network/down/RequestParts.h"

#include <cctype>
#include <string_view>

namespace Network {

namespace {

bool hasHost(CURLU* target) {
    char* host = nullptr;
    // The host is fetched only to test that it exists; curl_free accepts the null left when the
    // get fails.
    const bool found = curl_url_get(target, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    curl_free(host);
    return found;
}

bool replacePath(CURLU* target, const std::string& objectPath) {
    const auto mark = objectPath.find('?');
    std::string path = objectPath.substr(0, mark);
    // "a/b?x=1" becomes path "/a/b" and query "x=1". A path with no "?" clears the address's
    // query, and the fragment is always cleared, so nothing of the original path, query or
    // fragment survives.
    if (!path.starts_with('/')) {
        path.insert(0, 1, '/');
    }
    const std::string query = mark == std::string::npos ? "" : objectPath.substr(mark + 1);
    return curl_url_set(target, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
           curl_url_set(target, CURLUPART_QUERY,
                        mark == std::string::npos ? nullptr : query.c_str(), 0) == CURLUE_OK &&
           curl_url_set(target, CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK;
}

bool namesAccept(std::string_view line) {
    constexpr std::string_view kName = "accept:";
    if (line.size() < kName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kName.size(); ++i) {
        // Compares the first seven characters without regard to case, so "ACCEPT: text/html"
        // counts, while "Accept-Language:" does not because its seventh character is '-'.
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) {
            return false;
        }
    }
    return true;
}

CURLcode append(CurlList& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    // Once a list exists, curl_slist_append returns its existing head. Only the first append
    // yields a new head, which the holder must take over; a failed append leaves the list as it
    // was.
    if (!list) {
        list.reset(head);
    }
    return CURLE_OK;
}

}  // namespace

CurlUrl parseTarget(const std::string& url, const std::string& objectPath) {
    CurlUrl target(curl_url());
    // Spaces and non-ASCII characters are escaped, as a browser does; escapes already present stay.
    if (!target ||
        curl_url_set(target.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK ||
        !hasHost(target.get())) {
        return CurlUrl();
    }
    if (!objectPath.empty() && !replacePath(target.get(), objectPath)) {
        return CurlUrl();
    }
    return target;
}

CURLcode headerList(const std::string& block, CurlList& list) {
    bool hasAccept = false;
    std::size_t start = 0;
    while (start < block.size()) {
        // A line ended by a lone LF, or a last line with no end at all, is taken too; a CR before
        // the LF is stripped below.
        auto end = block.find('\n', start);
        if (end == std::string::npos) {
            end = block.size();
        }
        std::string line = block.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        hasAccept = hasAccept || namesAccept(line);
        // On a failed append, the lines added so far stay in the list held by the caller's
        // CurlList.
        if (const CURLcode code = append(list, line); code != CURLE_OK) {
            return code;
        }
    }
    // A bare "Name:" tells libcurl to leave out its own header of that name.
    return hasAccept ? CURLE_OK : append(list, "Accept:");
}

}  // namespace Network
