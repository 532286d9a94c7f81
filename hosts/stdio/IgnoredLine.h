#pragma once
// Why the control would drop a line of the stdio mode without a word: the control must stay
// silent for a page, but a person typing messages wants to know. The rules are the dispatcher's.
#include <string>

// Empty when the control takes `line` as a message; otherwise why it is ignored.
std::string whyIgnored(const std::string& line);
