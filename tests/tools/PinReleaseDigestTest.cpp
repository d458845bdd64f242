// script/pin-release-digest against a loopback server that serves archives
// made here: what it writes, and that it leaves the file alone when it cannot
// find the image.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackServers.h"
#include "TempDir.h"
#include "FileFixtures.h"

namespace vantrel::test {
namespace {

const std::string kArchivePath =
    "/sharebrained/portapack-hackrf/releases/download/20190405/portapack-h1-firmware-20190405.zip";
// The expected digest is computed from these same bytes at check time, so the content can change
// without updating a stored hash.
const std::string kImage = ImageBytes(7000, 21);
const std::string kFolder = "portapack-h1-firmware-20190405/";
const std::string kOwnComments = "# pinned for the test\n# a second comment line\n";
// Stands in the output file before a run. A successful run must replace it, and a failed one must
// leave it byte for byte.
const std::string kEarlierPin = "0123456789abcdef0123456789abcdef\n";

// The comment lines of the tracked file, which a new file must get too.
std::string TrackedComments() {
    // Blank lines and the digest line are dropped. getline strips each newline, so it is put back
    // to keep the result comparable with file text.
    std::istringstream lines(ReadText(CONFIG_FILE));
    std::string line, comments;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == '#') comments += line + "\n";
    return comments;
}

struct ScriptRun {
    // Stays -1 when fork fails or a signal ends the script; 127 means that the child could not
    // enter the directory or start the shell.
    int status = -1;  // exit status, -1 when it did not exit
    std::string output;
};

// Runs the script with `arguments` in `directory`. A proxy that refuses
// everything keeps a wrong base from ever leaving the machine.
ScriptRun RunScript(const std::string& directory, const std::string& buildDir,
              const std::vector<std::string>& arguments) {
    const std::string log = directory + "/script.log";
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit rather than exit, so the forked copy of the test program runs no exit handlers and
        // flushes no inherited stdio buffers.
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::setenv("VANTREL_BUILD_DIR", buildDir.c_str(), 1);
        // Inherited settings for a single scheme, or a lower-case no_proxy, could take precedence
        // over the two variables set below.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy"})
            ::unsetenv(name);
        ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        // Both streams share one open file and thus one offset, so error messages land between the
        // normal output instead of overwriting it.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        // execv wants non-const pointers and a closing null. The pointers borrow from `arguments`,
        // which stays alive until the exec replaces the process.
        std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>(PIN_SCRIPT)};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv("/bin/sh", argv.data());
        ::_exit(127);
    }
    ScriptRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // Read only after waitpid, when the script has finished writing.
    run.output = ReadText(log);
    return run;
}

struct PinCase {
    const char* name;
    // Sets up the server's answer and returns the base to pin from.
    std::function<std::string(HttpServer&)> serve;
    bool base_from_build_cache;  // else the base is the script's argument
    bool output_exists;
    // False expects a non-zero exit and an untouched file. Such a case needs output_exists,
    // because the check compares with the earlier content.
    bool pinned;
};

const PinCase kPinCases[] = {
    {"BaseAsArgument",
     [](HttpServer& s) {
         // The image sits between a folder entry and another file, so it has to be found by name,
         // not by position.
         s.Serve(kArchivePath, MakeZip({{kFolder, ""}, {kFolder + "portapack-h1-firmware.bin", kImage},
                                        {kFolder + "README", "notes"}}));
         return s.BaseUrl();
     },
     false, true, true},
    {"BaseFromBuildCache",
     [](HttpServer& s) {
         s.Serve(kArchivePath, MakeZip({{kFolder + "portapack-h1-firmware.bin", kImage}}));
         return s.BaseUrl();
     },
     true, true, true},
    {"NewFileGetsTheCommentLines",
     [](HttpServer& s) {
         s.Serve(kArchivePath, MakeZip({{"portapack-h1-firmware.bin", kImage}}));
         return s.BaseUrl();
     },
     false, false, true},
    {"FollowsRedirects",
     [](HttpServer& s) {
         // Only the first hop uses kArchivePath, so the request count checked at the end is still
         // 1.
         s.Redirect(kArchivePath, "/objects/archive.zip");
         s.Serve("/objects/archive.zip", MakeZip({{"portapack-h1-firmware.bin", kImage}}));
         return s.BaseUrl();
     },
     false, true, true},
    {"ErrorPage",
     [](HttpServer& s) {
         s.Serve(kArchivePath, "<html><body>404 Not Found</body></html>", 404, "text/html");
         return s.BaseUrl();
     },
     false, true, false},
    {"ArchiveWithoutImage",
     [](HttpServer& s) {
         s.Serve(kArchivePath, MakeZip({{kFolder + "README", "notes"}}));
         return s.BaseUrl();
     },
     false, true, false},
    // A name too long to be looked up: the image comes out empty.
    {"UnreadableImageEntry",
     [](HttpServer& s) {
         // The entry name has 231 + 1 + 25 = 257 characters.
         s.Serve(kArchivePath,
                 MakeZip({{std::string(231, 'd') + "/portapack-h1-firmware.bin", kImage}}));
         return s.BaseUrl();
     },
     false, true, false},
    {"ServerDown",
     [](HttpServer&) {
         // This server is destroyed on return, so the base names a port where it no longer
         // listens. The fixture's own server gets no request, hence the expected count of 0.
         HttpServer gone;
         return gone.BaseUrl();
     },
     false, true, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class PinReleaseDigest : public ::testing::TestWithParam<PinCase> {
protected:
    TempDir m_dir;
    HttpServer m_server;
};

TEST_P(PinReleaseDigest, WritesTheImageDigestOrNothing) {
    const PinCase& c = GetParam();
    const std::string base = c.serve(m_server);
    const std::string output = m_dir.File("release-image.md5");
    const std::string before = kOwnComments + kEarlierPin;
    if (c.output_exists) WriteText(output, before);

    // The build cache names the base, as a configured build tree would.
    const std::string buildDir = m_dir.File("build");
    std::filesystem::create_directory(buildDir);
    // The maker entry comes first and points to a dead port, so taking the wrong line of the cache
    // makes the download fail.
    WriteText(buildDir + "/CMakeCache.txt",
              "VANTREL_MAKER_SERVER_BASE:STRING=http://127.0.0.1:9\n"
              "VANTREL_RELEASE_SERVER_BASE:STRING=" + base + "\n");

    std::vector<std::string> arguments{"--output", output, "--tool", DIGEST_TOOL};
    if (!c.base_from_build_cache) arguments.push_back(base);
    const ScriptRun run = RunScript(m_dir.Path().string(), buildDir, arguments);

    if (c.pinned) {
        EXPECT_EQ(run.status, 0) << run.output;
        // An existing file keeps its own comments; only a new one takes those of the tracked file.
        const std::string comments = c.output_exists ? kOwnComments : TrackedComments();
        EXPECT_EQ(ReadText(output), comments + Md5Hex(kImage) + "\n") << run.output;
    } else {
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_EQ(ReadText(output), before) << run.output;
    }
    // Exactly one request means no retry, even after the 404. The std::string makes == compare
    // characters, not pointers.
    EXPECT_EQ(m_server.RequestCount(kArchivePath), c.name == std::string("ServerDown") ? 0u : 1u);
    // script.log comes from RunScript and build from this test, so any other name is a leftover
    // download or temporary file.
    EXPECT_EQ(Listing(m_dir.Path()), (std::set<std::string>{"build", "release-image.md5",
                                                             "script.log"}))
        << "the script left files behind";
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PinReleaseDigest, ::testing::ValuesIn(kPinCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
