#pragma once

#include <string>

namespace vantrel {

// Why a fetch did not leave a current, verified image.
enum class FetchFailure {
    None,              // the image is present, current and verified
    DigestTransfer,    // the digest text could not be downloaded
    ImageTransfer,     // the image or the release archive could not be downloaded
    DigestMismatch,    // what was downloaded does not match the digest
    DigestNotPinned,   // this build holds no release digest, so nothing can match
    WorkingDirectory,  // the working directory cannot be read, or the image not replaced
    WriteFailed,       // a downloaded file could not be written
};

// How a fetch ended, with what the failing step knows.
struct FetchOutcome {
    FetchFailure failure = FetchFailure::None;
    int curl_code = 0;       // libcurl's result of the last transfer (0: none or success)
    long http_status = 0;     // its HTTP status (CURLINFO_RESPONSE_CODE), 0 when none arrived
    int error_number = 0;     // errno of a failed file operation
    std::string expected_digest;  // with DigestMismatch: the digest text it was checked against
    std::string computed_digest;  // with DigestMismatch: the downloaded file's digest

    bool Succeeded() const { return failure == FetchFailure::None; }
};

}  // namespace vantrel
