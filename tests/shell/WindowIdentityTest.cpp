// The shipped program's window as a desktop sees it: its class names the
// desktop entry (and the entry names the class), and it carries the icon in
// every size. Read over X from the running program, as a window manager does.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CVantrelDlg.h"
#include "ShellTestSupport.h"
#include "TempDir.h"
#include "X11Probe.h"

extern char** environ;

namespace {

using vantrel::test::X11Probe;

// The installed program, started as the desktop starts it, and ended at the
// end of the test.
class RunningProgram {
public:
    RunningProgram() {
        char* argv[] = {const_cast<char*>(VANTREL_PROGRAM), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, VANTREL_PROGRAM, &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

std::string DesktopEntryValue(const std::string& key) {
    std::ifstream entry(VANTREL_DESKTOP_ENTRY);
    std::string line;
    while (std::getline(entry, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

class ProgramWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!vantrel::test::ToolkitStarted())
            GTEST_SKIP() << "no display (script/test runs the tests in xvfb-run)";
        ASSERT_TRUE(m_probe.Connected());
        m_dir.Enter();  // whatever the program might write lands here
        m_program = std::make_unique<RunningProgram>();
        ASSERT_GT(m_program->Pid(), 0) << "cannot start " << VANTREL_PROGRAM;
        m_window = m_probe.WaitForWindow(m_program->Pid(), CVantrelDlg::Caption().utf8_string(),
                                         std::chrono::seconds(30));
        ASSERT_NE(m_window, 0u) << "the program showed no dialog";
    }

    vantrel::test::TempDir m_dir;
    X11Probe m_probe;
    std::unique_ptr<RunningProgram> m_program;
    unsigned long m_window = 0;
};

TEST_F(ProgramWindow, ClassIsTheDesktopEntrysIdAndTheEntryNamesIt) {
    const std::string id = VANTREL_DESKTOP_ID;
    EXPECT_EQ(m_probe.WmClass(m_window), (std::vector<std::string>{id, id}));
    EXPECT_EQ(DesktopEntryValue("StartupWMClass"), id);
    EXPECT_EQ(DesktopEntryValue("Icon"), id);
}

TEST_F(ProgramWindow, CarriesTheIconInEverySizeUpTo256) {
    std::vector<int> sizes = m_probe.IconSizes(m_window);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
}

}  // namespace
