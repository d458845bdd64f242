// The shipped program as a desktop sees it, read over X from the running
// program as a window manager reads it: its window's class names the desktop
// entry (and the entry names the class), the window carries the icon in every
// size, and the folder it works in is the user's own for it when the desktop
// entry's command starts it, the current one when it is started directly.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CVantrelDlg.h"
#include "ShellTestSupport.h"
#include "TempDir.h"
#include "X11Probe.h"

extern char** environ;

namespace {

using vantrel::test::X11Probe;
namespace fs = std::filesystem;

// A program started in `folder` with some environment variables changed
// (an empty value removes one), and ended with the test.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const fs::path& folder,
                   const std::map<std::string, std::string>& changes,
                   const std::vector<std::string>& arguments = {}) {
        // Everything the child needs is made before fork: after it, only
        // calls that are safe in a copy of a threaded process.
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            if (changes.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (!value.empty()) environment.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::vector<std::string> words = arguments;
        std::vector<char*> argv{path.data()};
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string where = folder.string();

        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            if (chdir(where.c_str()) != 0) _exit(126);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~RunningProgram() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    pid_t Pid() const { return m_pid; }

    // The folder the process works in now.
    fs::path Folder() const {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(m_pid) + "/cwd", error);
    }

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

// The program that the desktop entry runs; all it passes is one file (%f).
std::string EntryCommand() {
    const std::string exec = DesktopEntryValue("Exec");
    const auto space = exec.find(' ');
    EXPECT_EQ(space == std::string::npos ? "" : exec.substr(space), " %f") << exec;
    return exec.substr(0, space);
}

// The words a running process was started with.
std::vector<std::string> CommandLine(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
    return words;
}

// What the program prints when run with `words`, and how it ended, with no
// display to open a window on: a window would fail to open and end it with 1.
std::pair<int, std::string> RunWithoutDisplay(const std::string& words) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(VANTREL_PROGRAM) +
                                "' " + words + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string out;
    char block[256];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ProgramWords, HelpAndVersionPrintAndOpenNoWindow) {
    const auto [helpCode, help] = RunWithoutDisplay("--help");
    EXPECT_EQ(helpCode, 0) << help;
    EXPECT_EQ(help.rfind("Usage: vantrel [FILE]\n", 0), 0u) << help;
    const auto [versionCode, version] = RunWithoutDisplay("--version");
    EXPECT_EQ(versionCode, 0) << version;
    EXPECT_EQ(version, "vantrel " VANTREL_PROJECT_VERSION "\n");
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantrel::test::ToolkitStarted())
            GTEST_SKIP() << "no display (script/test runs the tests in xvfb-run)";
        ASSERT_TRUE(m_probe.Connected());
    }

    // Starts `program` and waits for its dialog.
    void Start(const std::string& program, const fs::path& folder,
               const std::map<std::string, std::string>& changes = {},
               const std::vector<std::string>& arguments = {}) {
        m_program = std::make_unique<RunningProgram>(program, folder, changes, arguments);
        ASSERT_GT(m_program->Pid(), 0) << "cannot start " << program;
        m_window = m_probe.WaitForWindow(m_program->Pid(), CVantrelDlg::Caption().utf8_string(),
                                         std::chrono::seconds(30));
        ASSERT_NE(m_window, 0u) << program << " showed no dialog";
    }

    vantrel::test::TempDir m_dir;
    X11Probe m_probe;
    std::unique_ptr<RunningProgram> m_program;
    unsigned long m_window = 0;
};

TEST_F(ProgramTest, WindowClassIsTheDesktopEntrysIdAndTheEntryNamesIt) {
    Start(VANTREL_PROGRAM, m_dir.Path());
    const std::string id = VANTREL_DESKTOP_ID;
    EXPECT_EQ(m_probe.WmClass(m_window), (std::vector<std::string>{id, id}));
    EXPECT_EQ(DesktopEntryValue("StartupWMClass"), id);
    EXPECT_EQ(DesktopEntryValue("Icon"), id);
}

TEST_F(ProgramTest, WindowCarriesTheIconInEverySizeUpTo256) {
    Start(VANTREL_PROGRAM, m_dir.Path());
    // The icons may be set a little after the window shows its caption.
    std::vector<int> sizes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((sizes = m_probe.IconSizes(m_window)).size() < 5 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
}

TEST_F(ProgramTest, StartedDirectlyWorksInTheCurrentFolder) {
    Start(VANTREL_PROGRAM, m_dir.Path());
    EXPECT_EQ(m_program->Folder(), fs::canonical(m_dir.Path()));
}

TEST_F(ProgramTest, RefusedSettingsFileIsExplainedOnceTheDialogIsUp) {
    const fs::path config = m_dir.Path() / "config";
    fs::create_directories(config / "vantrel");
    std::ofstream(config / "vantrel" / "settings.json") << "{\"maker_server\": ";
    Start(VANTREL_PROGRAM, m_dir.Path(), {{"XDG_CONFIG_HOME", config.string()}});
    EXPECT_NE(m_probe.WaitForWindow(m_program->Pid(), "Settings file", std::chrono::seconds(30)), 0u)
        << "no box about the settings file";
}

TEST_F(ProgramTest, TakenSettingsFileShowsNoBox) {
    const fs::path config = m_dir.Path() / "config";
    fs::create_directories(config / "vantrel");
    std::ofstream(config / "vantrel" / "settings.json") << R"({"maker_server": "http://127.0.0.1:9"})";
    Start(VANTREL_PROGRAM, m_dir.Path(), {{"XDG_CONFIG_HOME", config.string()}});
    EXPECT_EQ(m_probe.WaitForWindow(m_program->Pid(), "Settings file", std::chrono::seconds(1)), 0u);
}

// A file named relative to where the launcher was started reaches the
// dialog as that same file, though the launcher changes folder first.
TEST_F(ProgramTest, DesktopLauncherPassesTheFileItWasGivenAsAnAbsolutePath) {
    const fs::path home = m_dir.Path() / "home";
    fs::create_directories(home / "images");
    Start(std::string(VANTREL_PROGRAM_DIR) + "/" + EntryCommand(), home,
          {{"HOME", home.string()}, {"XDG_DATA_HOME", ""}}, {"images/my image.bin"});
    const std::vector<std::string> words = CommandLine(m_program->Pid());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], (fs::canonical(home) / "images/my image.bin").string());
    EXPECT_EQ(m_program->Folder(), fs::canonical(home / ".local/share/vantrel"));
}

// The desktop entry's command, started from the home folder as a desktop
// does, with the data folder set in various ways.
struct DesktopStart {
    const char* name;
    const char* dataHome;  // XDG_DATA_HOME below the test's folder; null: unset; "relative/..": as given
    const char* folder;    // where the dialog must work, below the test's folder
};

void PrintTo(const DesktopStart& start, std::ostream* out) { *out << start.name; }

class ProgramDesktopStartTest : public ProgramTest, public testing::WithParamInterface<DesktopStart> {};

TEST_P(ProgramDesktopStartTest, WorksInTheUsersFolderForItMadeOnFirstStart) {
    const DesktopStart& start = GetParam();
    const fs::path home = m_dir.Path() / "home";
    fs::create_directories(home);
    std::string dataHome;
    if (start.dataHome != nullptr)
        dataHome = std::strncmp(start.dataHome, "relative/", 9) == 0
                       ? start.dataHome
                       : (m_dir.Path() / start.dataHome).string();
    // The entry's command, found beside the program as the entry finds it on PATH.
    Start(std::string(VANTREL_PROGRAM_DIR) + "/" + EntryCommand(), home,
          {{"HOME", home.string()}, {"XDG_DATA_HOME", dataHome}});
    const fs::path expected = m_dir.Path() / start.folder;
    ASSERT_TRUE(fs::is_directory(expected)) << expected << " was not made";
    EXPECT_EQ(m_program->Folder(), fs::canonical(expected));
}

INSTANTIATE_TEST_SUITE_P(
    DataFolders, ProgramDesktopStartTest,
    testing::Values(DesktopStart{"DefaultUnderHome", nullptr, "home/.local/share/vantrel"},
                    DesktopStart{"DataHomeGiven", "data", "data/vantrel"},
                    DesktopStart{"DataHomeGivenNested", "deeper/data", "deeper/data/vantrel"},
                    // The XDG rule: a relative path is to be ignored.
                    DesktopStart{"DataHomeRelative", "relative/data", "home/.local/share/vantrel"}),
    [](const testing::TestParamInfo<DesktopStart>& info) { return std::string(info.param.name); });

}  // namespace
