#pragma once

// A plain HTTP/1.1 server on 127.0.0.1 that answers every GET with one file,
// handed to the kernel with sendfile(2), so that a download over it measures
// the client and not the server. One connection at a time; it stops by
// itself after `max_requests` answers or `max_seconds`, whichever comes first.

#include <string>

namespace vantrel::bench {

// Prints the port on stdout once it listens, then serves. Returns the exit
// status: 0 when it stopped by its limits, 1 on a set-up failure.
int ServeFile(const std::string& path, int max_requests, unsigned max_seconds);

// The same, as the Releases API of one release whose only asset is the file,
// under `asset_name`: a GET of a path ending in /releases/latest gets the
// release's JSON (with the file's SHA-256 as its digest, and an ETag that
// earns a 304 the next time), any other GET the file.
int ServeRelease(const std::string& path, const std::string& asset_name, int max_requests,
                 unsigned max_seconds);

}  // namespace vantrel::bench
