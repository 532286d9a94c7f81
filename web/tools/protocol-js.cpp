// Prints web/protocol.js: the message names of the protocol unit, and the names and limits that
// only the browser side has, for the page library, the extension and the demo page to share.
//   protocol-js >web/protocol.js
// The committed file is checked against this program's output by the test web_protocol.
#include <algorithm>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "component/Protocol.h"

namespace {

// The protocol unit lists what a page sends; what the control sends is named here one by one.
constexpr std::string_view kControlMessageNames[] = {
    protocol::kLoadComplete,  protocol::kInitEnd,     protocol::kQueueBegin,
    protocol::kQueueComplete, protocol::kQueueEnd,    protocol::kDownProcess,
    protocol::kDownRecvSize,  protocol::kDownRecvName, protocol::kDownBegin,
    protocol::kDownPart,      protocol::kDownComplete, protocol::kDownError,
    protocol::kDownStopped,
};

constexpr std::string_view kHostMessageNames[] = {protocol::kMessageRefused};

constexpr char kHead[] = R"(// The names and limits that the page library, the extension and the demo page share. Printed by
// web/tools/protocol-js.cpp from the control's protocol unit; do not edit, regenerate:
//   cmake --build build --target protocol-js && build/bin/protocol-js >web/protocol.js
'use strict';

const VantrelProtocol = (() => {
  // The browser carries at most 64 MiB in one extension message, measured as JSON; room is left
  // for the wrapping around the page's text.
  const MAX_MESSAGE_BYTES = 64 * 1024 * 1024 - 1024;
  // No character takes more than six bytes in JSON ("\u0001"): shorter texts need no measuring.
  const MAX_BYTES_PER_CHAR = 6;

  return Object.freeze({
    // The "name" of every message between a page and the control, by the name in capitals.
    messages: Object.freeze({
)";

constexpr char kTail[] = R"(    }),
    // The window.postMessage channels between the page library and the extension's content
    // script; the page's channel also names its port to the extension's background.
    channels: Object.freeze({ PAGE: 'vantrel-page', EXTENSION: 'vantrel-extension' }),
    // The "type" of what crosses those channels and ports: the page asks to connect, posts texts
    // and closes; the extension acknowledges at once, then tells ready (with the control's
    // version) or refused, hands over each text as a message, and tells when it closed.
    relay: Object.freeze({
      CONNECT: 'connect', POST: 'post', CLOSE: 'close', ACK: 'ack', READY: 'ready',
      REFUSED: 'refused', MESSAGE: 'message', CLOSED: 'closed',
    }),
    TOO_LONG:
      'the message is longer than 64 MiB as JSON, more than the browser carries to the control',
    // True for a text the browser would not carry in one message: TOO_LONG says why.
    tooLong(text) {
      return text.length * MAX_BYTES_PER_CHAR > MAX_MESSAGE_BYTES &&
        new TextEncoder().encode(JSON.stringify(text)).length > MAX_MESSAGE_BYTES;
    },
  });
})();
)";

// A name of small letters, digits and underscores is its own JavaScript text and, in capitals,
// a key; the program refuses to print anything else.
bool plain(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool printNames(std::string_view comment, std::span<const std::string_view> names) {
    std::cout << "      // " << comment << '\n';
    for (const std::string_view name : names) {
        if (!plain(name)) {
            std::cerr << "protocol-js: not a plain message name: " << name << '\n';
            return false;
        }
        std::string capitals(name);
        std::transform(capitals.begin(), capitals.end(), capitals.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
        std::cout << "      " << capitals << ": '" << name << "',\n";
    }
    return true;
}

}  // namespace

int main() {
    std::cout << kHead;
    const bool printed =
        printNames("What a page sends.", protocol::pageMessageNames()) &&
        printNames("What the control sends.", kControlMessageNames) &&
        printNames("What the browser's host sends instead of a message it refuses.",
                   kHostMessageNames);
    std::cout << kTail;
    return printed && std::cout.flush() ? 0 : 1;
}
