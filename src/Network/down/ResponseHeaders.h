#pragma once
// The header fields of one response, as the header callback hands over its lines.
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Network {

class ResponseHeaders {
public:
    // Forgets the fields of an earlier response (a redirect or an interim one).
    void clear();

    // Records one "Name: value" line (its line end included); the first field of a name counts.
    void addLine(std::string_view line);

    // The value of the field, the name given in lower case; null when the response has none.
    const std::string* find(const std::string& lowerName) const;

    // True when the field came more than once with values that differ.
    bool conflicts(const std::string& lowerName) const;

private:
    std::map<std::string, std::string> fields_;
    std::set<std::string> conflicting_;
};

}  // namespace Network
