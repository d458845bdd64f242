#include "ServerOptions.h"

#include <regex>

namespace vantrel::cli {

namespace {

// Same rule as the configure-time check of the compiled-in bases.
bool ParseBase(std::string url, std::string& base, std::string& host) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    static const std::regex kBase(R"(^(https?)://(([^/?#@]*@)?([^/?#@:]+|\[[0-9A-Fa-f:.]+\])(:[0-9]+)?)$)",
                                  std::regex::icase);
    std::smatch match;
    if (!std::regex_match(url, match, kBase)) return false;
    base = url;
    host = match[4].str();
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    return true;
}

bool ApplyMirror(const char* option, const std::string& url, std::string& base,
                 std::string& site, std::string& error) {
    if (url.empty()) return true;
    std::string host;
    if (!ParseBase(url, base, host)) {
        error = std::string(option) + " \"" + url +
                "\": expected http:// or https:// followed by a host and an optional port, "
                "without a path";
        return false;
    }
    site = host;
    return true;
}

}  // namespace

std::optional<ServerSettings> ServerSettingsFor(const CliOptions& options, std::string& error) {
    ServerSettings settings = CompiledServerSettings();
    if (!ApplyMirror("--maker-server", options.maker_server, settings.maker_server_base,
                     settings.maker_site_name, error) ||
        !ApplyMirror("--release-server", options.release_server, settings.release_server_base,
                     settings.release_site_name, error)) {
        return std::nullopt;
    }
    return settings;
}

}  // namespace vantrel::cli
