#pragma once

// The bench's input files, made on the spot from a fixed seed, so that every
// run of bench/run measures the same bytes.

#include <cstddef>
#include <string>

namespace vantrel::bench {

// `size` bytes that do not compress (MD5, download).
bool WriteNoise(const std::string& path, std::size_t size);

// A full 1 MiB flash image that vantrel-cli's image check takes for
// firmware: a Cortex-M vector table at offset 0, noise after it.
bool WriteImage(const std::string& path);

// A zip archive laid out like a release (files inside a folder), deflated,
// `entries` files of `entry_size` bytes that compress to about half, as
// firmware does.
bool WriteArchive(const std::string& path, int entries, std::size_t entry_size);

// An SD card archive: `files` files in about twenty folders, `total` bytes in
// all, compressible as above. Four large files take two thirds of the bytes
// (a card's maps), the rest are small (apps, frequency lists).
bool WriteCardArchive(const std::string& path, int files, std::size_t total);
// A zip archive of `entries` files of a few bytes each, stored inside a
// folder: what makes the cost of each entry show, the reading of the central
// directory above all.
bool WriteTinyArchive(const std::string& path, int entries);

}  // namespace vantrel::bench
