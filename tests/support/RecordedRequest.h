#pragma once
// One request as the test server received it.
#include <map>
#include <string>

namespace vantrel::test {

struct RecordedRequest {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // header names in lower case
};

}  // namespace vantrel::test
