#pragma once

// The downloader tests link with -Wl,--wrap=curl_easy_setopt and
// --wrap=curl_easy_init: every option that the code under test sets is
// recorded and then passed on to the real libcurl, and handle creation can
// be made to fail.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace vantrel::test {

struct RecordedOption {
    CURLoption option;
    long number = 0;               // long and curl_off_t options
    const void* pointer = nullptr; // object, data and function pointers
    std::string text;              // string options, copied
    // CURLOPT_WRITEDATA behind BoundedWriteCallback is recorded as what the
    // bounded sink leads to: pointer the sink, inner its callback, number its
    // limit. CURLOPT_ERRORBUFFER, a fresh buffer per call, as number 1 when set.
    const void* inner = nullptr;
    bool operator==(const RecordedOption&) const = default;
};

void PrintTo(const RecordedOption& option, std::ostream* out);

// A long option, a pointer option and a string option.
RecordedOption LongOption(CURLoption option, long value);
RecordedOption PointerOption(CURLoption option, const void* value);
RecordedOption TextOption(CURLoption option, const std::string& value);
// CURLOPT_WRITEDATA as a bounded sink: `sink` reached through `callback`, at most `limit` bytes.
RecordedOption BoundedSinkOption(const void* sink, const void* callback, long limit);

class CurlRecorder {
public:
    // Starts a fresh record; destruction stops recording and undoes the settings.
    CurlRecorder();
    ~CurlRecorder();
    CurlRecorder(const CurlRecorder&) = delete;
    CurlRecorder& operator=(const CurlRecorder&) = delete;

    std::vector<RecordedOption> Options() const;
    std::size_t HandlesMade() const;

    // curl_easy_init returns null.
    void FailHandleCreation();
    // Trust this PEM file as well, set unrecorded right after CURLOPT_URL.
    void TrustCertificateFile(const std::string& path);
};

}  // namespace vantrel::test
