#include "ServerBase.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace vantrel {

namespace {

constexpr std::size_t kShownUrlLength = 80;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCleanup>;

struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

// One part of a parsed URL; nullopt when the URL has none.
std::optional<std::string> Part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    const std::unique_ptr<char, TextFree> text(raw);
    return std::string(text.get());
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    const std::string other = b;
    if (a.size() != other.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

std::string UseServer(std::string& base, std::string& site, const std::string& url) {
    if (url.empty()) return {};
    std::string problem;
    const auto parsed = ParseServerBase(url, problem);
    if (!parsed) return "\"" + ShownUrl(url) + "\": " + problem;
    base = parsed->base;
    site = parsed->host;
    return {};
}

}  // namespace

std::optional<ServerBase> ParseServerBase(const std::string& text, std::string& problem,
                                          bool path_allowed) {
    if (text.size() > kMaxServerUrlLength) {
        problem = "is " + std::to_string(text.size()) + " characters long; at most " +
                  std::to_string(kMaxServerUrlLength) + " are taken";
        return std::nullopt;
    }
    problem = path_allowed
                  ? "expected http:// or https:// followed by a host, an optional port and an "
                    "optional path"
                  : "expected http:// or https:// followed by a host and an optional port, "
                    "without a path";
    // libcurl takes a URL with spaces or a fragment in ways a base cannot use.
    if (text.find_first_of(" \t\r\n?#") != std::string::npos) return std::nullopt;
    const Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = Part(url.get(), CURLUPART_SCHEME);
    const auto host = Part(url.get(), CURLUPART_HOST);
    auto path = Part(url.get(), CURLUPART_PATH);
    if (!scheme || !(EqualsIgnoringCase(*scheme, "http") || EqualsIgnoringCase(*scheme, "https"))) {
        return std::nullopt;
    }
    if (!host || host->empty()) return std::nullopt;
    if (!path_allowed && path && !path->empty() && *path != "/") return std::nullopt;
    if (Part(url.get(), CURLUPART_QUERY) || Part(url.get(), CURLUPART_FRAGMENT)) return std::nullopt;

    // Built from the parts, so that what is fetched is what was checked.
    ServerBase parsed;
    parsed.base = *scheme + "://";
    if (const auto user = Part(url.get(), CURLUPART_USER)) {
        parsed.base += *user;
        if (const auto password = Part(url.get(), CURLUPART_PASSWORD)) parsed.base += ":" + *password;
        parsed.base += "@";
    }
    parsed.base += *host;
    if (const auto port = Part(url.get(), CURLUPART_PORT)) parsed.base += ":" + *port;
    if (path_allowed && path) {
        while (!path->empty() && path->back() == '/') path->pop_back();
        parsed.base += *path;
    }
    parsed.host = *host;
    if (parsed.host.size() > 2 && parsed.host.front() == '[')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    problem.clear();
    return parsed;
}

std::string UseMakerServer(ServerSettings& servers, const std::string& url) {
    return UseServer(servers.maker_server_base, servers.maker_site_name, url);
}

std::string UseReleaseServer(ServerSettings& servers, const std::string& url) {
    return UseServer(servers.release_server_base, servers.release_site_name, url);
}

std::string UseGithubApi(ServerSettings& servers, const std::string& url) {
    if (url.empty()) return {};
    std::string problem;
    const auto parsed = ParseServerBase(url, problem, /*path_allowed=*/true);
    if (!parsed) return "\"" + ShownUrl(url) + "\": " + problem;
    servers.github_api_base = parsed->base;
    return {};
}

std::string ShownUrl(const std::string& url) {
    // Plain text work, not the URL parser: this must also serve texts that
    // the parser refuses.
    std::string shown = url;
    const auto scheme_end = shown.find("://");
    const std::size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const auto authority_end = shown.find_first_of("/?#", authority);
    const auto at = shown.rfind('@', authority_end == std::string::npos ? std::string::npos
                                                                        : authority_end);
    if (at != std::string::npos && at >= authority) shown.erase(authority, at + 1 - authority);
    if (shown.size() > kShownUrlLength) {
        shown = shown.substr(0, kShownUrlLength) + "... (" + std::to_string(url.size()) +
                " characters)";
    }
    return shown;
}

bool IsPlaceholderServer(const std::string& url) {
    std::string problem;
    const auto parsed = ParseServerBase(url, problem, true);
    if (!parsed) return false;
    std::string host = parsed->host;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!host.empty() && host.back() == '.') host.pop_back();
    for (const std::string reserved : {"example", "invalid"}) {
        if (host == reserved) return true;
        if (host.size() > reserved.size() &&
            host.compare(host.size() - reserved.size() - 1, std::string::npos, "." + reserved) == 0)
            return true;
    }
    return false;
}

}  // namespace vantrel
