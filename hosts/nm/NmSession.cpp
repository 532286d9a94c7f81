/*
 * Runs one browser session over standard input and output. The first readable message must name
 * the page's origin; that builds the gate and answers with the control's version. Each later
 * message carries the page's text in "post". The gate either forwards that text to the control or
 * answers it with a refusal, and what goes back to the page is split into frames.
 */
#include "hosts/nm/NmSession.h"

#include <json/value.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "control/ControlVersion.h"
#include "hosts/common/HostSession.h"
#include "hosts/nm/NmChunks.h"
#include "hosts/nm/NmFraming.h"
#include "hosts/nm/NmGate.h"
#include "hosts/nm/NmJson.h"
#include "hosts/nm/NmOrigin.h"

namespace {

void writeFrame(const std::string& json) {
    const std::string frame = nmFrame(json);
    // A browser that has gone makes the write fail; the end of the input follows.
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    std::fflush(stdout);
}

void sendToPage(const std::string& text) {
    // Each piece nmChunks gives goes out as its own frame.
    for (const std::string& chunk : nmChunks(text)) {
        writeFrame(chunk);
    }
}

ControlSetup controlSetup(const NmSettings& settings) {
    ControlSetup setup;
    setup.folderChooser = settings.folderChooser;
    setup.insecureTls = settings.insecureTls;
    return setup;
}

class NmSession : public HostSession {
public:
    explicit NmSession(const NmSettings& settings)
        : HostSession(controlSetup(settings)), settings_(settings) {}

private:
    void deliver(const std::string& text) override { sendToPage(text); }

    int input() const override { return STDIN_FILENO; }

    std::unique_ptr<InputSplitter> splitter() const override {
        return std::make_unique<NmFrameReader>(kNmMaxFromBrowser);
    }

    void onMessage(const InputMessage& frame) override {
        Json::Value message;
        if (!nmParseObject(frame.text, message)) {
            return;
        }
        // Until a message brings an origin that is a text, every message is taken as a try for the
        // origin.
        if (!gate_) {
            onOrigin(message["origin"]);
            return;
        }
        if (!message["post"].isString()) {
            return;
        }
        // Whether the queue still runs lets the gate forget the other hosts added while no Cookie
        // was set.
        NmGate::Verdict verdict = gate_->vet(message["post"].asString(), runtime().busy());
        if (verdict.forward) {
            runtime().send(*verdict.forward);
        }
        if (verdict.refusal) {
            sendToPage(nmCompact(*verdict.refusal));
        }
    }

    // The page learns that its message was not taken; before the origin there is no page yet.
    void onTooLong() override {
        if (gate_) {
            sendToPage(nmCompact(NmGate::tooLongRefusal()));
        }
    }

    void onOrigin(const Json::Value& origin) {
        if (!origin.isString()) {
            std::fprintf(stderr, "vantrel-nm-host: the first message names no origin\n");
            return;
        }
        // The roots are resolved here, once per session.
        gate_.emplace(NmRoots(settings_.roots), nmUrlHost(origin.asString()));
        Json::Value hello(Json::objectValue);
        hello["version"] = kControlVersion;
        // The greeting goes out as one frame, without chunking.
        writeFrame(nmCompact(hello));
    }

    // The page went away: nothing is left to download for.
    void onInputEnded() override { stopQueue(); }

    // Held by reference: the settings must outlive the session, as they do in runNmSession.
    const NmSettings& settings_;
    std::optional<NmGate> gate_;
};

}  // namespace

SessionOutcome runNmSession(const NmSettings& settings) {
    return NmSession(settings).run();
}
