#pragma once

// What the fuzzer does with each input, shared with the regression replay:
// open, list, and extract every entry, through the stream operation (twice)
// and through the bounded read, into sinks that only count.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "FlatExtraction.h"
#include "ZipReader.h"

namespace vantrel::test {

// Counts what reaches it and keeps none of it: a sink that stored the bytes
// would itself allocate what an entry holds and hide the reader's own use.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t count = 0;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += static_cast<std::uint64_t>(n);
        return n;
    }
};

inline std::uint64_t ExerciseZipReader(const std::string& archivePath)
{
    CZipReader reader;
    reader.Open(archivePath);
    std::uint64_t written = 0;
    // The fetch's limits: entries may share one compressed bomb, and without
    // a total an input of 64 KiB could inflate for minutes.
    std::uint64_t budget = kArchiveSizeLimit;
    auto extract = [&](const std::string& name) {
        reader.OpenEntry(name);
        const auto size = reader.OpenEntrySize();
        if (size && *size <= std::min(kEntrySizeLimit, budget)) {
            CountingBuffer counted;
            std::ostream out(&counted);
            reader.ExtractCurrentTo(out).ExtractCurrentTo(out);
            written += counted.count;
            budget -= std::min(budget, counted.count);
        }
        reader.OpenEntry(name);
        const EntryReadResult read =
            reader.ReadCurrent([](const char*, std::size_t) { return true; },
                               std::min(kEntrySizeLimit, budget));
        written += read.bytes;
        budget -= std::min(budget, read.bytes);
    };
    const std::vector<std::string> names = reader.FileEntries();
    for (const auto& name : names)
        extract(name);
    const std::vector<std::string> directories = reader.DirectoryEntries();
    for (const auto& name : directories)
        extract(name);
    reader.Close();
    return written;
}

}  // namespace vantrel::test
