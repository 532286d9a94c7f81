#pragma once
// Messages to the browser travel as {"text":"<the message>"}, so that the page gets the control's
// text exactly as written. A text whose frame would pass the browser's limit is cut into slices,
// each sent as {"more":true,"text":"<slice>"} and the last as {"text":"<slice>"}; the extension
// joins them again.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/nm/NmFraming.h"

// The JSON bodies of the frames that carry `text` (valid UTF-8), each at most `maxFrame` bytes
// (a limit below 64 counts as 64).
std::vector<std::string> nmChunks(std::string_view text, std::size_t maxFrame = kNmMaxToBrowser);
