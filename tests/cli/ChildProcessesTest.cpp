// The children that `flash --all` runs side by side, as /bin/sh scripts:
// how each one's lines and ending come back, that a stop reaches each of them
// once, and that each runs in a process group of its own, out of reach of a
// Ctrl-C meant for the parent.

#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

using cli::ChildProcesses;

struct Line {
    std::size_t child;
    bool from_stderr;
    std::string text;
    bool operator==(const Line& other) const {
        return child == other.child && from_stderr == other.from_stderr && text == other.text;
    }
};

void PrintTo(const Line& line, std::ostream* os) {
    *os << line.child << (line.from_stderr ? " err " : " out ") << '"' << line.text << '"';
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs each script in a child of its own until all have ended; `stop` is
// asked as the real run asks it.
std::vector<Line> RunAll(ChildProcesses& children, const std::vector<std::string>& scripts,
                         const ChildProcesses::StopSignal& stop = [] { return 0; }) {
    for (const std::string& script : scripts) children.Start({"/bin/sh", "-c", script});
    std::vector<Line> lines;
    children.Wait([&](std::size_t child, bool from_stderr,
                      const std::string& text) { lines.push_back({child, from_stderr, text}); },
                  stop);
    return lines;
}

struct EndingCase {
    const char* name;
    const char* script;
    std::vector<Line> lines;  // of child 0
    bool exited;
    int exit_code;  // when it exited
    int signal;     // when it did not
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class ChildEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ChildEnding, ComesBackWithEveryLine) {
    const EndingCase& c = GetParam();
    ChildProcesses children;
    const std::vector<Line> lines = RunAll(children, {c.script});
    EXPECT_EQ(lines, c.lines);
    const ChildProcesses::Ending& ending = children.EndingOf(0);
    EXPECT_TRUE(ending.started);
    EXPECT_EQ(ending.exited, c.exited);
    if (c.exited) {
        EXPECT_EQ(ending.exit_code, c.exit_code);
    } else {
        EXPECT_EQ(ending.signal, c.signal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildEnding,
    ::testing::Values(
        EndingCase{"LinesOfBothStreams", "echo one; echo two >&2; exit 5",
                   {{0, false, "one"}, {0, true, "two"}}, true, 5, 0},
        // The last words of a child that dies often lack their newline.
        EndingCase{"LastLineWithoutNewline", "printf 'vantrel-cli: cut short' >&2; exit 6",
                   {{0, true, "vantrel-cli: cut short"}}, true, 6, 0},
        EndingCase{"KilledBySignal", "echo before; kill -KILL $$", {{0, false, "before"}}, false, 0, SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

// A Ctrl-C on the terminal goes to its foreground process group: the
// children are not in the parent's, so only the parent hears it and passes
// it on once, at a point of its choosing.
TEST(ChildProcesses, EachChildLeadsAProcessGroupOfItsOwn) {
    ChildProcesses children;
    // Field 5 of /proc/PID/stat is the process group.
    const std::string report = "read -r pid comm state ppid group rest < /proc/$$/stat; echo $pid $group";
    const std::vector<Line> lines = RunAll(children, {report, report});
    ASSERT_EQ(lines.size(), 2u);
    for (const Line& line : lines) {
        std::istringstream words(line.text);
        long pid = 0, group = 0;
        words >> pid >> group;
        EXPECT_EQ(group, pid) << "child " << line.child;
        EXPECT_NE(group, ::getpgrp()) << "child " << line.child << " is in the parent's group";
    }
}

// The stop is asked about ten times a second and says "SIGTERM" each time;
// each child hears it once, however long it takes to end.
TEST(ChildProcesses, StopReachesEachChildOnce) {
    TempDir dir;
    std::vector<std::string> scripts;
    for (int child = 0; child < 2; ++child) {
        const std::string log = dir.File("heard" + std::to_string(child));
        // A second's worth of short sleeps: the trap runs between them.
        scripts.push_back("trap 'echo TERM >> " + log + "' TERM; echo ready; i=0; "
                          "while [ $i -lt 10 ]; do sleep 0.1; i=$((i+1)); done; exit 7");
    }
    ChildProcesses children;
    int ready = 0;
    for (const std::string& script : scripts) children.Start({"/bin/sh", "-c", script});
    children.Wait([&](std::size_t, bool, const std::string& text) { ready += text == "ready"; },
                  [&] { return ready == 2 ? SIGTERM : 0; });
    for (int child = 0; child < 2; ++child) {
        EXPECT_EQ(ReadText(dir.File("heard" + std::to_string(child))), "TERM\n") << "child " << child;
        EXPECT_TRUE(children.EndingOf(child).exited);
        EXPECT_EQ(children.EndingOf(child).exit_code, 7);
    }
}

TEST(ChildProcesses, ProgramThatCannotRunIsNotStarted) {
    ChildProcesses children;
    children.Start({"/nonexistent/vantrel-cli", "write"});
    children.Wait([](std::size_t, bool, const std::string&) {}, [] { return 0; });
    EXPECT_FALSE(children.EndingOf(0).started);
    EXPECT_NE(children.EndingOf(0).start_error, 0);
}

}  // namespace
}  // namespace vantrel::test
