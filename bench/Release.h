#pragma once

// The release rows' part of the bench: a release zip, a loopback Releases
// API that serves it, and the client's resolve-and-download on its own.

#include <string>

namespace vantrel::bench {

// A Mayhem release's firmware zip of about `size` bytes: a Mayhem image for
// the HackRF One (1 MiB, its checksum sealed) as portapack-mayhem-firmware.bin,
// written to `image` as well, and filler that does not compress.
bool WriteReleaseZip(const std::string& zip, const std::string& image, std::size_t size);

// Serves one stable release of portapack-mayhem/mayhem-firmware with `zip` as
// its firmware asset (the asset URL answers with a 302 to the bytes) for at
// most `max_seconds`. Writes the API base and the asset's URL, one a line,
// to `urls` once it listens.
int ServeReleaseApi(const std::string& zip, const std::string& urls, unsigned max_seconds);

// Resolves mayhem-stable through the API at `api` and brings its zip up to
// date in $XDG_CACHE_HOME/vantrel, as a fetch does. 0 on success.
int FetchRelease(const std::string& api);

}  // namespace vantrel::bench
