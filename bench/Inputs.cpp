#include "Inputs.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "FileHandle.h"

namespace vantrel::bench {

namespace {

class Noise {
public:
    explicit Noise(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        // xorshift64: fast enough that making a large file costs little.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    void Fill(std::vector<unsigned char>& bytes) {
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = Next();
            for (int k = 0; k < 8; ++k) bytes[i + std::size_t(k)] = static_cast<unsigned char>(word >> (8 * k));
        }
    }

private:
    std::uint64_t m_state;
};

bool WriteBlocks(const std::string& path, std::size_t size, Noise& noise, std::vector<unsigned char> first) {
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t done = 0; done < size;) {
        noise.Fill(block);
        if (done == 0) std::copy(first.begin(), first.end(), block.begin());
        const std::size_t n = std::min(block.size(), size - done);
        if (std::fwrite(block.data(), 1, n, file.get()) != n) return false;
        done += n;
    }
    return std::fclose(file.release()) == 0;
}

}  // namespace

bool WriteNoise(const std::string& path, std::size_t size) {
    Noise noise(0x9e3779b97f4a7c15u);
    return WriteBlocks(path, size, noise, {});
}

bool WriteImage(const std::string& path) {
    Noise noise(0x2545f4914f6cdd1du);
    // Initial stack pointer at the top of the LPC43xx's first local SRAM, a
    // Thumb (odd) reset address; at 0x100 the board name in UTF-16, which
    // hackrf_spiflash compares with the attached board.
    const std::string name = "HackRF One";
    std::vector<unsigned char> start(0x100 + 2 * name.size(), 0);
    const unsigned char vectors[8] = {0x00, 0x00, 0x02, 0x10, 0x01, 0x01, 0x00, 0x10};
    std::copy(std::begin(vectors), std::end(vectors), start.begin());
    for (std::size_t i = 0; i < name.size(); ++i) start[0x100 + 2 * i] = static_cast<unsigned char>(name[i]);
    return WriteBlocks(path, 1 << 20, noise, start);
}

bool WriteArchive(const std::string& path, int entries, std::size_t entry_size) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    Noise noise(0xd1b54a32d192ed03u);
    std::vector<unsigned char> content(entry_size);
    bool ok = true;
    for (int i = 0; i < entries && ok; ++i) {
        // Four random bits a byte: deflate halves it, about as it does firmware.
        noise.Fill(content);
        for (unsigned char& byte : content) byte &= 0x0F;
        char name[64];
        std::snprintf(name, sizeof name, "portapack-h1-firmware/part-%02d.bin", i);
        zip_fileinfo info{};
        ok = zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool WriteCardArchive(const std::string& path, int files, std::size_t total) {
    static const char* const kFolders[] = {"APPS", "ADSB", "AIS", "APRS", "AUDIO", "BLERX", "CAPTURES",
                                           "CVSFILES", "FIRMWARE", "FREQMAN", "GPS", "LOGS", "LOOKINGGLASS",
                                           "MORSE", "OOK", "PLAYLIST", "REMOTES", "SAMPLES", "SPLASH", "WAV"};
    constexpr int kLarge = 4;
    if (files <= kLarge) return false;
    const std::size_t large = total / 3 * 2 / kLarge;
    const std::size_t small = (total - large * kLarge) / std::size_t(files - kLarge);
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    Noise noise(0x94d049bb133111ebu);
    std::vector<unsigned char> content;
    bool ok = true;
    for (int i = 0; i < files && ok; ++i) {
        char name[96];
        if (i < kLarge) {
            content.resize(large);
            std::snprintf(name, sizeof name, "ADSB/world_map_%d.bin", i);
        } else {
            // Sizes from a quarter to seven quarters of the mean, so that few are alike.
            content.resize(small / 4 + std::size_t(i * 2654435761u % 1000) * small * 3 / 2 / 1000);
            const char* folder = kFolders[std::size_t(i) % (sizeof kFolders / sizeof *kFolders)];
            std::snprintf(name, sizeof name, "%s/file_%04d.dat", folder, i);
        }
        noise.Fill(content);
        for (unsigned char& byte : content) byte &= 0x0F;
        zip_fileinfo info{};
        ok = zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Written by hand: minizip marks more than 65,535 entries only with 0xFFFF
// in the end record, which unzip takes for a damaged archive; a zip64 end
// record, as zip(1) writes it, tells the true count to both.
bool WriteTinyArchive(const std::string& path, int entries) {
    std::string out;
    std::string directory;
    const auto le = [](std::string& to, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>(value >> (8 * i)));
    };
    for (int i = 0; i < entries; ++i) {
        char name[64];
        const int name_length = std::snprintf(name, sizeof name, "sdcard/files/entry-%06d.txt", i);
        const std::string content = std::to_string(i) + "\n";
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const std::uint64_t offset = out.size();
        // The fields both headers share: version 10, no flags, stored, no
        // time, the CRC, both sizes and the name's length.
        const auto shared = [&](std::string& to) {
            le(to, 10, 2);
            le(to, 0, 2);
            le(to, 0, 2);
            le(to, 0, 4);
            le(to, crc, 4);
            le(to, content.size(), 4);
            le(to, content.size(), 4);
            le(to, std::uint64_t(name_length), 2);
        };
        // Local header, then the name and the bytes.
        le(out, 0x04034b50, 4);
        shared(out);
        le(out, 0, 2);
        out.append(name, std::size_t(name_length));
        out += content;
        // Central record of the same.
        le(directory, 0x02014b50, 4);
        le(directory, 0x031e, 2);
        shared(directory);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0x81a40000u, 4);  // a regular file, rw-r--r--
        le(directory, offset, 4);
        directory.append(name, std::size_t(name_length));
    }
    const std::uint64_t directory_offset = out.size();
    out += directory;
    const std::uint64_t zip64_end = out.size();
    const auto count = std::uint64_t(entries);
    le(out, 0x06064b50, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, 0, 4);
    le(out, 0, 4);
    le(out, count, 8);
    le(out, count, 8);
    le(out, directory.size(), 8);
    le(out, directory_offset, 8);
    le(out, 0x07064b50, 4);
    le(out, 0, 4);
    le(out, zip64_end, 8);
    le(out, 1, 4);
    le(out, 0x06054b50, 4);
    le(out, 0, 2);
    le(out, 0, 2);
    le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    le(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
    le(out, directory.size(), 4);
    le(out, directory_offset, 4);
    le(out, 0, 2);
    FileHandle file(std::fopen(path.c_str(), "wb"));
    return file && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size() &&
           std::fclose(file.release()) == 0;
}

}  // namespace vantrel::bench
