/*
 * Runs ComputeFileMd5, DigestFile and DigestsMatch on real files in temporary directories.
 * Contents of sizes around the read block are hashed and compared with what md5sum prints for the
 * same path, so where that tool exists the expected value comes from outside the code under test.
 * Failure tests fill the output string beforehand, because a failed ComputeFileMd5 has to return
 * -1 and also leave that string empty. DigestFile is asked for the reason as well: missing, not a
 * regular file, or stopped.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "FileDigest.h"
#include "KitPlatform.h"
#include "TempDir.h"
#include "WithoutRoot.h"

namespace vantrel::test {
namespace {

const std::string kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

std::string MachineMd5(const std::string& path)
{
    // Windows has no md5sum: there the kit's own digest stands in for it.
    if (kOnWindows) {
        std::ifstream file(path, std::ios::binary);
        // DigestHex gets the content in one piece here, so the comparison still checks the file
        // reading done block by block.
        return DigestHex(KitDigest::Md5, std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // The quotes keep a space in the temporary path from splitting it into two arguments.
    std::string command = "md5sum '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    // Zero-filled, so that a command that prints nothing yields an empty string, which
    // IsDigestText then turns down.
    char line[256] = {};
    std::fgets(line, sizeof line, pipe);
    ::pclose(pipe);
    // md5sum prints the 32 hex digits first and the file name after them.
    return std::string(line).substr(0, 32);
}

// Every byte value, including CR and LF, so that a text-mode read would differ.
std::string BinaryContent(std::size_t size)
{
    std::string s(size, '\0');
    // Multiplying by 7 steps through all 256 values, and i / 251 shifts the pattern so that read
    // blocks differ: byte 0 is 0, but byte 16384 is 65, where i * 7 alone would give 0 again. A
    // block hashed twice or out of order therefore changes the digest.
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

bool IsDigestText(const std::string& s)
{
    // The length test is what rejects an empty string, since all_of is true for an empty range.
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

class FileDigestSize : public testing::TestWithParam<std::size_t> {};

TEST_P(FileDigestSize, MatchesTheMachinesMd5sum)
{
    TempDir dir;
    const std::string path = dir.File("image.bin");
    std::ofstream(path, std::ios::binary) << BinaryContent(GetParam());
    // Filled beforehand, so that a digest appended to the old text instead of replacing it would
    // fail.
    std::string out = "stale";
    ASSERT_EQ(ComputeFileMd5(path, out), 0);
    EXPECT_TRUE(IsDigestText(out)) << out;
    const std::string expected = MachineMd5(path);
    // Checked on its own, so that a machine without a working md5sum shows up as that and not as a
    // wrong digest.
    ASSERT_TRUE(IsDigestText(expected)) << "md5sum gave: " << expected;
    EXPECT_EQ(out, expected);
}

// Around the 16 KiB read block, and the flash writer's 1 MiB limit.
INSTANTIATE_TEST_SUITE_P(Sizes, FileDigestSize,
                         testing::Values(1, 16383, 16384, 16385, 3 * 16384 + 1, 1 << 20),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(FileDigest, EmptyFileGivesTheDigestOfNothing)
{
    TempDir dir;
    // The unnamed stream is closed at the end of the statement, which leaves a file of length
    // zero.
    std::ofstream(dir.File("empty.bin"), std::ios::binary);
    std::string out;
    EXPECT_EQ(ComputeFileMd5(dir.File("empty.bin"), out), 0);
    EXPECT_EQ(out, kEmptyMd5);
}

TEST(FileDigest, MissingFileEmptiesAnEarlierDigest)
{
    TempDir dir;
    // Starts as a well-formed digest: if it survived the failure, a caller could take it for the
    // missing file's.
    std::string out = kEmptyMd5;
    EXPECT_EQ(ComputeFileMd5(dir.File("absent.bin"), out), -1);
    EXPECT_EQ(out, "");
}

TEST(FileDigest, UnreadableFileFails)
{
    TempDir dir;
    std::ofstream(dir.File("locked.bin")) << "x";
    ASSERT_EQ(::chmod(dir.File("locked.bin").c_str(), 0), 0);
    // Only the file's own mode stops the read.
    ASSERT_EQ(::chmod(dir.Path().string().c_str(), 0755), 0);
    // Mode 0 does not keep root from reading, so the call has to run as another user for the
    // permission to count.
    const auto failed = RunWithoutRoot([&] {
        std::string out = kEmptyMd5;
        return ComputeFileMd5(dir.File("locked.bin"), out) == -1 && out.empty();
    });
    // An empty optional means that the user could not be changed; the answer of the check itself
    // is the value inside, tested below.
    if (!failed)
        GTEST_SKIP() << "cannot run the digest as a user other than root";
    EXPECT_TRUE(*failed);
}

// A directory, a FIFO without a writer or a device is no file to hash: each
// is refused at once with its kind, never opened, so nothing waits on it.
struct NotAFileCase {
    const char* name;
    // Returns the path to hash, or an empty string where the machine cannot provide such a file,
    // which skips the case.
    std::function<std::string(const std::string& dir)> make;
    FileKind kind;
};

const NotAFileCase kNotAFileCases[] = {
    {"Directory", [](const std::string& dir) { return dir; }, FileKind::Directory},
    {"FifoWithoutWriter",
     [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         return MakeFifo(path) ? path : std::string();
     },
     FileKind::Fifo},
    {"CharacterDevice", [](const std::string&) { return CharacterDevicePath(); },
     FileKind::CharacterDevice},
};

class FileDigestNotAFile : public testing::TestWithParam<NotAFileCase> {};

TEST_P(FileDigestNotAFile, IsRefusedWithItsKind)
{
    TempDir dir;
    const std::string path = GetParam().make(dir.Path().string());
    if (path.empty()) GTEST_SKIP() << "no such file here";
    const FileDigestResult result = DigestFile(path);
    EXPECT_EQ(result.status, DigestStatus::NotRegular);
    EXPECT_EQ(result.kind, GetParam().kind);
    std::string out = "stale";
    EXPECT_EQ(ComputeFileMd5(path, out), -1);
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileDigestNotAFile, testing::ValuesIn(kNotAFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stop flag is read between blocks: once set, the hash ends without a digest.
TEST(FileDigest, StopFlagEndsTheHash)
{
    TempDir dir;
    const std::string path = dir.File("large.bin");
    std::ofstream(path, std::ios::binary) << BinaryContent(4 * kDigestReadBlock);
    const std::atomic<bool> stop{true};
    EXPECT_EQ(DigestFile(path, &stop).status, DigestStatus::Stopped);
    // The same file with the flag clear gives a digest, so the result above was due to the flag
    // and not to the file.
    const std::atomic<bool> go{false};
    EXPECT_EQ(DigestFile(path, &go).status, DigestStatus::Computed);
}

TEST(FileDigest, MissingFileIsToldApart)
{
    TempDir dir;
    EXPECT_EQ(DigestFile(dir.File("absent.bin")).status, DigestStatus::Missing);
}

TEST(FileDigest, LettersAreLowercase)
{
    TempDir dir;
    std::ofstream(dir.File("a.bin"), std::ios::binary) << "abc";
    std::string out;
    ASSERT_EQ(ComputeFileMd5(dir.File("a.bin"), out), 0);
    // The well-known MD5 of "abc"; it contains letters, so uppercase output would differ.
    EXPECT_EQ(out, "900150983cd24fb0d6963f7d28e17f72");
}

struct MatchCase {
    const char* name;
    std::string other;
    bool matches;
};

class DigestMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(DigestMatch, OnlyTheExactTextMatches)
{
    const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
    EXPECT_EQ(DigestsMatch(digest, GetParam().other), GetParam().matches);
    // Asked in both orders, because a comparison over the length of one side alone would accept
    // the empty text or the trailing line end in one of them.
    EXPECT_EQ(DigestsMatch(GetParam().other, digest), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DigestMatch,
    testing::Values(MatchCase{"Same", "900150983cd24fb0d6963f7d28e17f72", true},
                    MatchCase{"Uppercase", "900150983CD24FB0D6963F7D28E17F72", false},
                    MatchCase{"LineEnd", "900150983cd24fb0d6963f7d28e17f72\n", false},
                    MatchCase{"CrLf", "900150983cd24fb0d6963f7d28e17f72\r\n", false},
                    MatchCase{"FileName", "900150983cd24fb0d6963f7d28e17f72  portapack-h1-havoc.bin",
                              false},
                    MatchCase{"LeadingSpace", " 900150983cd24fb0d6963f7d28e17f72", false},
                    MatchCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
