#pragma once
// A Content-Disposition value read as RFC 6266 lays it out: a disposition type, then parameters
// separated by ';' outside quoted strings. Servers in the field are looser than the grammar, so
// the reading accepts what a browser accepts and drops only what cannot be read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Network {

struct DispositionParameter {
    std::string name;     // lower case, as names compare without regard to case
    std::string value;    // blanks around it trimmed; a quoted string's quotes and escapes undone
    bool quoted = false;  // the value was a quoted string
};

struct Disposition {
    std::string type;  // lower case; empty when the value starts with a parameter
    // The readable parameters in their order. One is left out when it has no '=' or no name, when
    // its quoted string is not closed, or when text follows the closing quote.
    std::vector<DispositionParameter> parameters;
};

Disposition parseDisposition(std::string_view value);

// The first parameter named `name` (lower case), or null.
const DispositionParameter* findParameter(const Disposition& disposition, std::string_view name);

// An RFC 8187 value such as "UTF-8'en'r%C3%A9sum%C3%A9.pdf" as UTF-8 text, its language ignored.
// None when the charset is neither UTF-8 nor ISO-8859-1 (any case), a quote is missing, an escape
// is not '%' and two hex digits, a character is not visible ASCII, or the charset is UTF-8 and the
// bytes are not well-formed UTF-8.
std::optional<std::string> decodeExtValue(std::string_view value);

// The file name of a Content-Disposition value in UTF-8: "filename*" when it can be decoded, else
// "filename" with its %-escapes and '+' decoded as servers that escape their names expect. Empty
// when neither gives a name, and when the name would hold a NUL, which no file name can.
std::string dispositionFileName(std::string_view value);

}  // namespace Network
