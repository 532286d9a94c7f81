#include "hosts/nm/NmSession.h"

#include <json/value.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "control/ControlVersion.h"
#include "hosts/common/EndCondition.h"
#include "hosts/common/HostEvents.h"
#include "hosts/common/HostRuntime.h"
#include "hosts/nm/NmChunks.h"
#include "hosts/nm/NmFraming.h"
#include "hosts/nm/NmGate.h"
#include "hosts/nm/NmJson.h"
#include "hosts/nm/NmOrigin.h"

namespace {

// Stands in the input for a message from the browser too long to take; the browser sends only
// "origin" and "post" frames, so it is never taken for one of them.
constexpr char kSkipNotice[] = R"({"skipped":true})";

void writeFrame(const std::string& json) {
    const std::string frame = nmFrame(json);
    // A browser that has gone makes the write fail; the end of the input follows.
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    std::fflush(stdout);
}

void sendToPage(const std::string& text) {
    for (const std::string& chunk : nmChunks(text)) {
        writeFrame(chunk);
    }
}

HostOptions runtimeOptions(const NmSettings& settings) {
    HostOptions options;
    options.folderChooser = settings.folderChooser;
    options.insecureTls = settings.insecureTls;
    return options;
}

class NmSession {
public:
    explicit NmSession(const NmSettings& settings) : settings_(settings) {}

    SessionOutcome run() {
        if (!runtime_.start(runtimeOptions(settings_), sendToPage)) {
            return {kExitCannotStart, true};
        }
        HostEvents events(runtime_.page().queue(), STDIN_FILENO,
                          {[this](const std::string& frame) { onFrame(frame); },
                           [this] { onInputEnded(); }, [this](int signal) { onStop(signal); }},
                          std::make_unique<NmFrameReader>(kNmMaxFromBrowser, kSkipNotice));
        if (!events.started()) {
            return {kExitCannotStart, true};
        }
        runtime_.pumpUntil([this] { return (inputEnded_ || stopSignal_ != 0) && end_.reached(); });
        return {stopSignal_ != 0 ? stoppedExitCode(stopSignal_) : 0, !end_.gaveUp()};
    }

private:
    void onFrame(const std::string& frame) {
        Json::Value message;
        if (stopping() || !nmParseObject(frame, message)) {
            return;
        }
        if (!gate_) {
            onOrigin(message["origin"]);
            return;
        }
        if (message["skipped"].isBool()) {
            sendToPage(nmCompact(NmGate::tooLongRefusal()));
            return;
        }
        if (!message["post"].isString()) {
            return;
        }
        NmGate::Verdict verdict = gate_->vet(message["post"].asString(), runtime_.busy());
        if (verdict.forward) {
            runtime_.send(*verdict.forward);
        }
        if (verdict.refusal) {
            sendToPage(nmCompact(*verdict.refusal));
        }
    }

    void onOrigin(const Json::Value& origin) {
        if (!origin.isString()) {
            std::fprintf(stderr, "vantrel-nm-host: the first message names no origin\n");
            return;
        }
        gate_.emplace(NmRoots(settings_.roots), nmUrlHost(origin.asString()));
        Json::Value hello(Json::objectValue);
        hello["version"] = kControlVersion;
        writeFrame(nmCompact(hello));
    }

    void onInputEnded() {
        inputEnded_ = true;
        stopQueue();
    }

    // The first stop signal; a second one ends the process from the watcher.
    void onStop(int signal) {
        stopSignal_ = signal;
        stopQueue();
    }

    void stopQueue() {
        runtime_.send(std::string(R"({"name":"stop_queue"})"));
        end_.stopRequested();
    }

    bool stopping() const { return inputEnded_ || stopSignal_ != 0; }

    const NmSettings& settings_;
    HostRuntime runtime_;
    EndCondition end_{runtime_, EndCondition::kStopLimit};
    std::optional<NmGate> gate_;
    bool inputEnded_ = false;
    int stopSignal_ = 0;
};

}  // namespace

SessionOutcome runNmSession(const NmSettings& settings) {
    return NmSession(settings).run();
}
