/*
 * Sends open_folder messages to controls built by ControlFixture, each with a CommandFolderChooser
 * that runs a shell command, and checks the download folder that Settings holds afterwards. SetUp
 * sets that folder to a known earlier value, so a cancelled, killed or missing chooser shows up as
 * the folder left unchanged. The tests cover how the chooser's output is trimmed, that the page is
 * never told of a choice, and that deliveries from a job thread still reach the page thread while
 * a chooser is open. They also cover how a host gets a chooser when there is no display, and that
 * the chooser process starts with no signals blocked.
 */
#include "control/OpenFolderHandler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "component/Settings.h"
#include "control/CommandFolderChooser.h"
#include "tests/control/ControlFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

constexpr char kOpenFolder[] = R"({"name":"open_folder"})";
const std::u16string kEarlier = u"/chosen/before";

class OpenFolderTest : public ControlFixture {
protected:
    void SetUp() override {
        ControlFixture::SetUp();
        Settings::instance().setFolder(kEarlier);
    }

    static std::u16string folder() { return Settings::instance().folder(); }
};

struct ChooserCase {
    const char* label;
    const char* command;
    std::u16string folder;  // kEarlier when the choice is cancelled
};

TEST_F(OpenFolderTest, AFolderPrintedByTheChooserBecomesTheDownloadFolder) {
    // Trailing \n or \r\n is dropped, and only the first line counts. Exiting 0 with no output
    // sets an empty folder. A non-zero exit, a kill or a command that is not found leaves kEarlier
    // in place. The last case shows that the chooser's standard input is empty, so read gets
    // nothing and the result is "/read".
    const std::vector<ChooserCase> cases = {
        {"a folder and a line end", "printf '/srv/下载\\n'", u"/srv/下载"},
        {"no line end", "printf '/srv/a b'", u"/srv/a b"},
        {"a carriage return before the line end", "printf '/srv/dos\\r\\n'", u"/srv/dos"},
        {"only the first line", "printf '/first\\n/second\\n'", u"/first"},
        {"a choice without a path", "true", u""},
        {"cancelled", "printf '/ignored\\n'; exit 1", kEarlier},
        {"killed", "kill -9 $$", kEarlier},
        {"a command that does not exist", "vantrel-no-such-chooser 2>/dev/null", kEarlier},
        {"input is empty, not the host's", "read line; printf \"/read$line\"", u"/read"},
    };
    for (const ChooserCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is reset for every case, because the previous case may have changed it.
        Settings::instance().setFolder(kEarlier);
        auto control = createControl(std::make_shared<CommandFolderChooser>(c.command));
        post(*control, kOpenFolder);
        EXPECT_EQ(c.folder, folder());
    }
    EXPECT_EQ(0u, page->count());  // the page learns nothing of the choice
}

TEST_F(OpenFolderTest, TheSecondOfTwoChoicesWins) {
    const vantrel::test::TempDir dir;
    const std::string answer = dir.file("answer");
    // The command reads the file each time it runs, so rewriting the file between the two posts
    // changes the answer.
    auto control = createControl(std::make_shared<CommandFolderChooser>("cat '" + answer + "'"));
    ASSERT_TRUE(vantrel::test::writeFile(answer, "/one\n"));
    post(*control, kOpenFolder);
    EXPECT_EQ(u"/one", folder());
    ASSERT_TRUE(vantrel::test::writeFile(answer, "/two\n"));
    post(*control, kOpenFolder);
    EXPECT_EQ(u"/two", folder());
}

TEST_F(OpenFolderTest, WithoutAChooserTheChoiceIsCancelled) {
    auto control = createControl(nullptr);
    post(*control, kOpenFolder);
    EXPECT_EQ(kEarlier, folder());
    EXPECT_EQ(0u, page->count());
}

// A job's delivery can only finish while the page's thread runs it, and the chooser answers only
// after that delivery: this ends only if deliveries continue while the chooser is open.
TEST_F(OpenFolderTest, DeliveriesContinueWhileTheChooserIsOpen) {
    const vantrel::test::TempDir dir;
    const std::string answer = dir.file("answer.fifo");
    // head blocks opening the FIFO until the job thread opens it for writing, which happens only
    // after sendFromJob returns. The chooser therefore cannot answer until that delivery has
    // finished on the page thread.
    ASSERT_EQ(0, ::mkfifo(answer.c_str(), 0600));
    auto control =
        createControl(std::make_shared<CommandFolderChooser>("head -n 1 '" + answer + "'"));
    std::jthread job([&] {
        sendFromJob("down_process");
        std::ofstream(answer) << "/chosen/while/delivering\n";
    });
    post(*control, kOpenFolder);
    job.join();

    EXPECT_EQ(u"/chosen/while/delivering", folder());
    EXPECT_EQ((std::vector<std::string>{"down_process"}), page->names());
    EXPECT_EQ(0u, page->callsOffThePageThread());
}

// Environment variables are changed only while no other thread of the test runs.
class DisplayVariables {
public:
    // Each variable is saved if it is set and then removed. The destructor restores only the
    // variables that were saved, and copying is deleted so the restore happens exactly once.
    DisplayVariables() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const char* value = std::getenv(kNames[i]);
            if (value != nullptr) {
                saved_[i] = value;
            }
            ::unsetenv(kNames[i]);
        }
    }
    ~DisplayVariables() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            }
        }
    }
    DisplayVariables(const DisplayVariables&) = delete;
    DisplayVariables& operator=(const DisplayVariables&) = delete;

private:
    static constexpr std::array<const char*, 2> kNames = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::array<std::optional<std::string>, 2> saved_;
};

TEST_F(OpenFolderTest, AHostGetsItsCommandOrNoChooserWithoutADisplay) {
    const DisplayVariables noDisplay;
    // With no display and an empty command, a host gets no chooser at all. A non-empty command
    // still yields a working chooser.
    EXPECT_EQ(nullptr, CommandFolderChooser::forHost(""));

    const auto chooser = CommandFolderChooser::forHost("printf /from/host");
    ASSERT_NE(nullptr, chooser);
    std::u16string chosen;
    EXPECT_TRUE(chooser->choose(chosen));
    EXPECT_EQ(u"/from/host", chosen);
}

// The host blocks SIGINT and SIGTERM on its threads; the chooser it starts must not inherit that.
TEST_F(OpenFolderTest, TheChooserStartsWithNoSignalBlocked) {
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &stops, &before));
    // The command prints "/" followed by the SigBlk mask that awk reads from its own status entry,
    // and awk inherits that mask through the shell. Sixteen zeros means no signal is blocked. The
    // old mask is restored before the checks, so a failing check cannot leave SIGINT and SIGTERM
    // blocked.
    CommandFolderChooser chooser("printf /%s \"$(awk '/^SigBlk/ {print $2}' /proc/self/status)\"");
    std::u16string chosen;
    const bool answered = chooser.choose(chosen);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(u"/0000000000000000", chosen);
}

}  // namespace
