#pragma once
// The extra request headers of one transfer, written out as the header block the engine sends.
#include <cstdint>
#include <map>
#include <string>

class HttpHeader {
public:
    // Starts with a form post's Content-Type and Accept; download jobs remove both.
    HttpHeader();
    virtual ~HttpHeader();

    // Adds or replaces the entry of that exact name. An empty value changes nothing; a name or
    // value holding CR or LF is refused (and logged), since it would inject header lines.
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    void cookie(const std::string& value);
    // "Range: bytes=first-" (to the end of the file, whatever its length now) when first is above
    // 0; nothing otherwise.
    void range(std::int64_t first);

    // "name: value\r\n" per entry in ascending byte order of the names; empty for no entries.
    std::string build() const;

private:
    std::string boundary_;
    std::string formType_;
    std::map<std::string, std::string> headers_;
};
