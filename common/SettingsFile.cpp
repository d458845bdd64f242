#include "SettingsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "FileHandle.h"
#include "PlatformFiles.h"
#include "ServerBase.h"

namespace vantrel {

namespace {

constexpr const char* kKnownKeys = "maker_server, release_server and github_api";

// nlohmann's messages begin with "[json.exception.parse_error.101] ": the
// user needs only what follows.
std::string WithoutExceptionId(const char* what) {
    std::string text = what;
    if (!text.empty() && text.front() == '[') {
        if (const auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// A key as a message shows it: a long one cut short.
std::string Shortened(const std::string& key) {
    constexpr std::size_t kShown = 40;
    return key.size() > kShown ? key.substr(0, kShown) + "..." : key;
}

// The file's bytes, or why they cannot be had. `missing` tells a file that
// is not there, which is no problem, from one that cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes, bool& missing, std::string& problem) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    FileDescriptor file(OpenFile(path, OpenMode::ProbeRead));
    if (!file.Valid()) {
        missing = errno == ENOENT || errno == ENOTDIR;
        problem = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    if (static_cast<std::size_t>(status.st_size) > kMaxSettingsFileBytes) {
        problem = std::to_string(status.st_size) + " bytes long; at most " +
                  std::to_string(kMaxSettingsFileBytes) + " are read";
        return false;
    }
    // One byte more than the limit tells a file that grew meanwhile.
    bytes.assign(kMaxSettingsFileBytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxSettingsFileBytes) {
        problem = "longer than " + std::to_string(kMaxSettingsFileBytes) + " bytes";
        return false;
    }
    bytes.resize(got);
    return true;
}

// Takes one key's value into `settings`; empty when taken, else why not.
std::string TakeValue(const std::string& key, const nlohmann::json& value, UserSettings& settings) {
    if (!value.is_string()) return "\"" + key + "\" must be a string (a URL), not " +
                                   std::string(value.type_name());
    const std::string url = value.get<std::string>();
    std::string problem;
    if (key == "maker_server") {
        problem = UseMakerServer(settings.servers, url);
    } else if (key == "release_server") {
        problem = UseReleaseServer(settings.servers, url);
    } else {  // github_api
        problem = UseGithubApi(settings.servers, url);
        if (problem.empty() && !url.empty()) settings.github_api = settings.servers.github_api_base;
    }
    return problem.empty() ? problem : "\"" + key + "\" " + problem;
}

}  // namespace

std::string SettingsFilePath() {
    const std::string folder = UserSettingsFolder();
    return folder.empty() ? folder : folder + "/settings.json";
}

SettingsFileOutcome ReadSettingsFile(const std::string& path) {
    SettingsFileOutcome outcome;
    outcome.path = path;
    if (path.empty()) return outcome;

    std::string bytes;
    bool missing = false;
    std::string problem;
    if (!ReadWhole(path, bytes, missing, problem)) {
        if (!missing) {
            outcome.found = true;
            outcome.problem = problem;
        }
        return outcome;
    }
    outcome.found = true;

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        outcome.problem = "not JSON: " + WithoutExceptionId(error.what());
        return outcome;
    }
    if (!document.is_object()) {
        outcome.problem = std::string("a JSON ") + document.type_name() + ", not one JSON object";
        return outcome;
    }
    UserSettings settings;
    for (const auto& [key, value] : document.items()) {
        if (key != "maker_server" && key != "release_server" && key != "github_api") {
            outcome.problem = "unknown key \"" + Shortened(key) + "\"; the keys are " + kKnownKeys;
            return outcome;
        }
        if (const std::string refused = TakeValue(key, value, settings); !refused.empty()) {
            outcome.problem = refused;
            return outcome;
        }
    }
    outcome.settings = settings;
    return outcome;
}

SettingsFileOutcome ReadUserSettings() { return ReadSettingsFile(SettingsFilePath()); }

}  // namespace vantrel
