#pragma once
// The host that plays the page for a browser's extension: framed messages on standard input and
// output, one process per page connection. The extension's first message names the page's origin
// as the browser reports it, {"origin":"https://example.org"}; each later one carries a text the
// page handed to postMessage, {"post":"<text>"}. The host answers the origin with
// {"version":"<the control's version>"} and sends every text for the page as
// {"text":"<text>"}, cut into slices when it is long (see NmChunks.h).
#include "hosts/common/SessionOutcome.h"
#include "hosts/nm/NmSettings.h"

// Runs on the calling thread, which becomes the page's thread. When the input ends (the page went
// away) or a stop signal comes, the queue is stopped, the jobs close their files, and the session
// returns.
SessionOutcome runNmSession(const NmSettings& settings);
