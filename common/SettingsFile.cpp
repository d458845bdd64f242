#include "SettingsFile.h"

#include <nlohmann/json.hpp>

#include "PlatformFiles.h"
#include "ServerBase.h"
#include "WholeFile.h"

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

    const WholeFile whole = ReadWholeFile(path, kMaxSettingsFileBytes);
    if (!whole.read) {
        if (!whole.Missing()) {
            outcome.found = true;
            outcome.problem = whole.Problem();
        }
        return outcome;
    }
    outcome.found = true;

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(whole.bytes);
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
