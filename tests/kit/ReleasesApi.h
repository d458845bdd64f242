#pragma once

// A loopback imitation of the code-hosting service's Releases API and its
// asset downloads, fed with releases that a test builds: /releases/latest,
// /releases with paging and Link headers, ETags with 304, the rate limit, and
// asset URLs that answer with a 302 to another server that serves the bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackServers.h"

namespace vantrel::test {

// Lowercase hex SHA-256, computed independently of the code under test.
std::string Sha256Hex(const std::string& bytes);

struct FakeAsset {
    std::string name;
    std::string bytes;
    // nullopt: the true "sha256:..." of the bytes; "": no digest field at all;
    // anything else is sent as the digest field's value.
    std::optional<std::string> digest;
    std::optional<std::uint64_t> size;     // nullopt: the true size
    std::optional<std::string> url;        // nullopt: the imitation's own download URL
};

struct FakeRelease {
    std::string tag;
    bool prerelease = false;
    bool draft = false;
    std::vector<FakeAsset> assets;
};

// One request as a server saw it.
struct SeenRequest {
    std::string path;
    std::map<std::string, std::string> params;
    std::map<std::string, std::string> headers;  // the ones tests look at, when sent

    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string{} : it->second;
    }
};

class ReleasesApi {
public:
    // The repository whose releases it serves.
    explicit ReleasesApi(std::string repository = "portapack-mayhem/mayhem-firmware");

    // The API base to give the client ("http://127.0.0.1:PORT").
    std::string Base() const { return m_api.BaseUrl(); }
    // The browser_download_url the API gives for an asset of a release.
    std::string DownloadUrl(const std::string& tag, const std::string& name) const {
        return m_downloads.Url("/" + m_repository + "/releases/download/" + tag + "/" + name);
    }

    // Releases are kept newest first: each one published goes to the top.
    void Publish(FakeRelease release);
    void Clear();

    // Every API answer from now on has this status instead (0 ends it);
    // with `rateLimited` a 403 with the rate-limit headers used up.
    void FailWith(int status);
    void RateLimit(std::int64_t resetTime);
    // Releases per page of /releases when the client asks for more.
    void LimitPageSize(std::size_t size) { m_pageLimit = size; }

    std::vector<SeenRequest> ApiRequests() const;
    std::vector<SeenRequest> DownloadRequests() const;  // both the 302 and the bytes
    std::size_t ByteRequests() const;                   // requests answered with an asset's bytes
    std::size_t NotModifiedAnswers() const;

private:
    void AnswerApi(const httplib::Request& request, httplib::Response& response);
    std::string ReleaseJson(const FakeRelease& release, std::size_t id) const;
    void Record(std::vector<SeenRequest>& into, const httplib::Request& request);

    std::string m_repository;
    HttpServer m_api;
    HttpServer m_downloads;  // browser_download_url: answers with a 302
    HttpServer m_objects;    // where the 302 leads: the bytes
    mutable std::mutex m_mutex;
    std::vector<FakeRelease> m_releases;  // newest first
    int m_failStatus = 0;
    std::optional<std::int64_t> m_rateReset;
    std::size_t m_pageLimit = 100;
    std::vector<SeenRequest> m_apiSeen, m_downloadSeen;
    std::size_t m_byteRequests = 0;
    std::size_t m_notModified = 0;
};

}  // namespace vantrel::test
