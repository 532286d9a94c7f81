/*
 * Tests two request helpers. parseTarget turns a URL and an optional object path into a libcurl
 * URL handle, checked by reading back the whole URL libcurl would send. headerList splits a header
 * block into a curl_slist, checked line by line. The rows cover escaping, path replacement,
 * refused addresses, and the empty "Accept:" line that keeps libcurl from adding its own Accept
 * header.
 */
#include "src/Network/down/RequestParts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// libcurl allocates the returned text, so it must be released with curl_free. "(none)" marks a
// failed read and never equals an expected URL.
std::string urlOf(CURLU* target) {
    char* text = nullptr;
    if (curl_url_get(target, CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return "(none)";
    }
    std::string url(text);
    curl_free(text);
    return url;
}

struct TargetCase {
    const char* name;
    std::string url;
    std::string objectPath;
    std::string sent;  // "" when the address is refused
};

// Test listings show the row's name, not its bytes.
void PrintTo(const TargetCase& row, std::ostream* out) {
    *out << row.name;
}

class RequestTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargets, AreReadByLibcurl) {
    const TargetCase& c = GetParam();
    const Network::CurlUrl target = Network::parseTarget(c.url, c.objectPath);
    // A null handle means the address was refused, and that case is compared as "".
    EXPECT_EQ(target ? urlOf(target.get()) : "", c.sent);
}

// The object path replaces both path and query and drops the fragment, and a path without a
// leading slash still starts at the root. Addresses with no scheme, no host, the file scheme, or
// no text at all are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTargets,
    testing::Values(
        TargetCase{"Plain", "http://host/a/b?x=1", "", "http://host/a/b?x=1"},
        TargetCase{"HttpsWithPort", "https://host:8443/a", "", "https://host:8443/a"},
        TargetCase{"SpaceAndUtf8Escaped", "http://host/a b/中", "", "http://host/a%20b/%e4%b8%ad"},
        TargetCase{"EscapesKept", "http://host/a%20b", "", "http://host/a%20b"},
        TargetCase{"ObjectPathReplaces", "http://host/a?x=1#frag", "/file/10?y=2",
                   "http://host/file/10?y=2"},
        TargetCase{"ObjectPathWithoutSlash", "http://host/a?x=1", "file/10", "http://host/file/10"},
        TargetCase{"NoScheme", "host/a", "", ""}, TargetCase{"NoHost", "http://:80/a", "", ""},
        TargetCase{"FileScheme", "file:///etc/hosts", "", ""}, TargetCase{"Empty", "", "", ""}),
    rowName<TargetCase>);

// Walks the singly linked list to its null end and copies each line.
std::vector<std::string> linesOf(const curl_slist* list) {
    std::vector<std::string> lines;
    for (; list != nullptr; list = list->next) {
        lines.emplace_back(list->data);
    }
    return lines;
}

struct ListCase {
    const char* name;
    std::string block;
    std::vector<std::string> lines;
};

void PrintTo(const ListCase& row, std::ostream* out) {
    *out << row.name;
}

class HeaderLists : public testing::TestWithParam<ListCase> {};

TEST_P(HeaderLists, CarryTheBlockAndNoDefaultAccept) {
    Network::CurlList list;
    ASSERT_EQ(Network::headerList(GetParam().block, list), CURLE_OK);
    EXPECT_EQ(linesOf(list.get()), GetParam().lines);
}

// A trailing CRLF, even a doubled one, leaves no empty entry. "Accept:" is appended only when the
// block has no Accept line in any letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLists,
    testing::Values(ListCase{"Empty", "", {"Accept:"}},
                    ListCase{"CookieAndRange",
                             "Cookie: a=1\r\nRange: bytes=5-9\r\n",
                             {"Cookie: a=1", "Range: bytes=5-9", "Accept:"}},
                    ListCase{"OwnAcceptKept", "Accept: */*\r\nX-A: 1", {"Accept: */*", "X-A: 1"}},
                    ListCase{
                        "AcceptInAnyCase", "ACCEPT: text/html\r\n\r\n", {"ACCEPT: text/html"}}),
    rowName<ListCase>);

}  // namespace
