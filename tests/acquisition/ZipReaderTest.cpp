#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "ZipFixtures.h"
#include "ZipReader.h"

namespace vantrel::test {
namespace {

using Names = std::vector<std::string>;

// An output stream that records what reaches it and how often it is flushed.
class RecordingBuffer : public std::streambuf {
public:
    std::string bytes;
    int flushes = 0;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            bytes.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        bytes.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override
    {
        ++flushes;
        return 0;
    }
};

struct Sink {
    Sink() = default;
    Sink(Sink&& other) : buffer(other.buffer) {}
    RecordingBuffer buffer;
    std::ostream stream{&buffer};
};

std::string Text(std::size_t size)
{
    std::string s;
    for (std::size_t i = 0; s.size() < size; ++i)
        s += "line " + std::to_string(i % 97) + " of the image\n";
    s.resize(size);
    return s;
}

// Extracts `name` from an open reader into a fresh recording sink.
Sink Extract(CZipReader& reader, const std::string& name)
{
    Sink sink;
    reader.OpenEntry(name);
    reader.ExtractCurrentTo(sink.stream);
    return sink;
}

// Number of this process's descriptors open on `path`.
int OpenDescriptorsOn(const std::string& path)
{
    int count = 0;
    const auto target = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto link = std::filesystem::read_symlink(fd.path(), ec);
        count += !ec && link == target;
    }
    return count;
}

class ZipReaderTest : public testing::Test {
protected:
    std::string Archive(const std::string& name, const std::vector<ZipItem>& items)
    {
        const std::string path = dir.File(name);
        WriteZip(path, items);
        return path;
    }
    TempDir dir;
};

// ------------------------------------------------------------------ listing

TEST_F(ZipReaderTest, ListsFilesAndDirectoriesInArchiveOrderAsStored)
{
    auto path = Archive("r.zip", {{"top.bin", "t"},
                                  {"firmware/", ""},
                                  {"firmware/Portapack-H1.bin", "p"},
                                  {"win\\", ""},
                                  {"", "nameless"},
                                  {"top.bin", "duplicate"}});
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileEntries(), (Names{"top.bin", "firmware/Portapack-H1.bin", "", "top.bin"}));
    EXPECT_EQ(reader.DirectoryEntries(), (Names{"firmware/", "win\\"}));
}

// minizip 1.1 does not find an end record at offset 0, so it refuses the
// bare 22-byte archive that a writer makes for no entries; either way the
// reader must end up with empty lists and extract nothing.
TEST_F(ZipReaderTest, EmptyArchiveGivesEmptyLists)
{
    auto path = Archive("empty.zip", {});
    CZipReader reader;
    reader.Open(path);
    EXPECT_TRUE(reader.FileEntries().empty());
    EXPECT_TRUE(reader.DirectoryEntries().empty());
    Sink sink = Extract(reader, "");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

// With a stub in front (as in a self-extracting archive) the end record is
// found, and the empty archive opens.
TEST_F(ZipReaderTest, EmptyArchiveAfterAStubOpens)
{
    auto path = Archive("empty.zip", {});
    WriteBytes(path, "stub" + ReadBytes(path));
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    EXPECT_TRUE(reader.FileEntries().empty());
    EXPECT_TRUE(reader.DirectoryEntries().empty());
}

struct UnopenableCase {
    const char* name;
    std::string bytes;  // empty: the file does not exist
};

class ZipReaderUnopenable : public testing::TestWithParam<UnopenableCase> {};

TEST_P(ZipReaderUnopenable, LeavesTheReaderClosedAndWritesNothing)
{
    TempDir dir;
    WriteZip(dir.File("good.zip"), {{"a.bin", "alpha"}});
    const std::string path = dir.File("bad.zip");
    if (!GetParam().bytes.empty())
        WriteBytes(path, GetParam().bytes);

    CZipReader reader;
    reader.Open(dir.File("good.zip"));
    ASSERT_EQ(reader.FileEntries(), Names{"a.bin"});
    reader.Open(path);
    EXPECT_TRUE(reader.FileEntries().empty());
    EXPECT_TRUE(reader.DirectoryEntries().empty());
    EXPECT_EQ(OpenDescriptorsOn(dir.File("good.zip")), 0);
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZipReaderUnopenable,
    testing::Values(UnopenableCase{"Missing", ""},
                    UnopenableCase{"NotAZip", "<html>404 Not Found</html>\n"},
                    UnopenableCase{"TruncatedEndRecord", std::string("PK\x05\x06\0\0", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipReaderTest, OpenOnAnOpenReaderDescribesOnlyTheSecondArchive)
{
    auto first = Archive("first.zip", {{"only-first.bin", "1"}, {"d1/", ""}});
    auto second = Archive("second.zip", {{"only-second.bin", "2"}});
    CZipReader reader;
    reader.Open(first);
    reader.OpenEntry("only-first.bin");
    reader.Open(second);
    EXPECT_EQ(reader.FileEntries(), Names{"only-second.bin"});
    EXPECT_TRUE(reader.DirectoryEntries().empty());
    EXPECT_EQ(OpenDescriptorsOn(first), 0);
    EXPECT_EQ(Extract(reader, "only-first.bin").buffer.bytes, "");
    EXPECT_EQ(Extract(reader, "only-second.bin").buffer.bytes, "2");
}

TEST_F(ZipReaderTest, CloseReleasesTheArchiveAndIsHarmlessWhenClosed)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    reader.Close();
    reader.Open(path);
    reader.OpenEntry("a.bin");
    ASSERT_EQ(OpenDescriptorsOn(path), 1);
    reader.Close();
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
    EXPECT_TRUE(reader.FileEntries().empty());
    reader.Close();
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "");
}

TEST_F(ZipReaderTest, DestructionClosesTheArchive)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    {
        CZipReader reader;
        reader.Open(path);
        reader.OpenEntry("a.bin");
        ASSERT_EQ(OpenDescriptorsOn(path), 1);
    }
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
}

// ------------------------------------------------------------ opening names

TEST_F(ZipReaderTest, NamesMatchWithoutCaseAndTheFirstOfTwoWins)
{
    auto path = Archive("c.zip", {{"Firmware.BIN", "first"}, {"FIRMWARE.bin", "second"},
                                  {"other.bin", "other"}});
    CZipReader reader;
    reader.Open(path);
    for (const char* name : {"firmware.bin", "Firmware.BIN", "FIRMWARE.bin", "fIRMWARE.BIn"})
        EXPECT_EQ(Extract(reader, name).buffer.bytes, "first") << name;
    EXPECT_EQ(Extract(reader, "OTHER.BIN").buffer.bytes, "other");
}

class ZipReaderLongName : public testing::TestWithParam<std::size_t> {};

TEST_P(ZipReaderLongName, NamesOf256To259BytesAreListedButNotOpened)
{
    TempDir dir;
    const std::string name = "d/" + std::string(GetParam() - 2, 'n');
    WriteZip(dir.File("l.zip"), {{name, "long"}, {"next.bin", "next"}});
    CZipReader reader;
    reader.Open(dir.File("l.zip"));
    EXPECT_EQ(reader.FileEntries(), (Names{name, "next.bin"}));
    Sink sink = Extract(reader, name);
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
    EXPECT_EQ(Extract(reader, "next.bin").buffer.bytes, "next");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZipReaderLongName, testing::Values(256, 257, 258, 259),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(ZipReaderTest, NameOf255BytesOpens)
{
    const std::string name(255, 'n');
    auto path = Archive("l.zip", {{name, "fits"}});
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(Extract(reader, name).buffer.bytes, "fits");
}

// Such names would be cut short by the name buffer, and a cut name could
// open a different entry, so they are left out.
TEST_F(ZipReaderTest, NamesOf260BytesOrMoreAreSkipped)
{
    const std::string cut(259, 'n');
    auto path = Archive("l.zip", {{"before/", ""},
                                  {cut + "X", "260"},
                                  {cut + "XY/", ""},
                                  {std::string(1000, 'm'), "1000"},
                                  {"after.bin", "after"}});
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileEntries(), Names{"after.bin"});
    EXPECT_EQ(reader.DirectoryEntries(), Names{"before/"});
}

// -------------------------------------------------------------- extraction

TEST_F(ZipReaderTest, ExtractWithoutOpenEntryWritesNothingAndDoesNotFlush)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    Sink closed;
    reader.ExtractCurrentTo(closed.stream);
    reader.Open(path);
    Sink notOpened;
    reader.ExtractCurrentTo(notOpened.stream);
    for (const Sink* s : {&closed, &notOpened}) {
        EXPECT_EQ(s->buffer.bytes, "");
        EXPECT_EQ(s->buffer.flushes, 0);
    }
}

TEST_F(ZipReaderTest, UnknownNameClosesTheEntryThatWasOpen)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    reader.Open(path);
    reader.OpenEntry("a.bin");
    Sink sink = Extract(reader, "b.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

TEST_F(ZipReaderTest, ExtractWritesTheWholeEntryOnceAndFlushes)
{
    const std::string content = Text(300000);
    auto path = Archive("a.zip", {{"image.bin", content}});
    CZipReader reader;
    reader.Open(path);
    reader.OpenEntry("image.bin");
    Sink first, second;
    reader.ExtractCurrentTo(first.stream).ExtractCurrentTo(second.stream);
    EXPECT_EQ(first.buffer.bytes, content);
    EXPECT_EQ(first.buffer.flushes, 1);
    EXPECT_EQ(second.buffer.bytes, "") << "the first extract consumed the entry";
    EXPECT_EQ(second.buffer.flushes, 0);
}

TEST_F(ZipReaderTest, ZeroSizeEntryWritesNothingAndDoesNotFlush)
{
    auto path = Archive("z.zip", {{"empty.bin", ""}, {"empty-stored.bin", "", false}});
    CZipReader reader;
    reader.Open(path);
    for (const char* name : {"empty.bin", "empty-stored.bin"}) {
        Sink sink = Extract(reader, name);
        EXPECT_EQ(sink.buffer.bytes, "") << name;
        EXPECT_EQ(sink.buffer.flushes, 0) << name;
    }
}

TEST_F(ZipReaderTest, DeflatedAndStoredEntriesGiveIdenticalOutput)
{
    const std::string content = Text(200000) + std::string("\0\xff\r\n", 4);
    auto path = Archive("m.zip", {{"deflated.bin", content, true}, {"stored.bin", content, false}});
    const std::string bytes = ReadBytes(path);
    ASSERT_LT(bytes.size(), 2 * content.size()) << "one entry is compressed";
    CZipReader reader;
    reader.Open(path);
    std::string deflated = Extract(reader, "deflated.bin").buffer.bytes;
    std::string stored = Extract(reader, "stored.bin").buffer.bytes;
    EXPECT_EQ(deflated, content);
    EXPECT_EQ(stored, content);
}

TEST_F(ZipReaderTest, ExtractingEveryEntryInTurnReadsEachFromItsStart)
{
    auto path = Archive("e.zip", {{"a", "alpha"}, {"dir/", ""}, {"dir/b", "beta"}, {"c", "gamma"}});
    CZipReader reader;
    reader.Open(path);
    const Names names = reader.FileEntries();
    std::string all;
    for (const auto& name : names)
        all += Extract(reader, name).buffer.bytes + "|";
    EXPECT_EQ(all, "alpha|beta|gamma|");
    EXPECT_EQ(Extract(reader, "a").buffer.bytes, "alpha") << "entries can be read again";
}

// ---------------------------------------------------------- damaged archives

TEST_F(ZipReaderTest, DamagedLocalHeaderOpensNothing)
{
    auto path = Archive("d.zip", {{"a.bin", "alpha"}, {"b.bin", "beta"}});
    std::string bytes = ReadBytes(path);
    bytes[LocalHeaderOffset(bytes, 0)] = 'X';
    WriteBytes(path, bytes);
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileEntries(), (Names{"a.bin", "b.bin"}));
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
    EXPECT_EQ(Extract(reader, "b.bin").buffer.bytes, "beta");
}

TEST_F(ZipReaderTest, DamagedCompressedDataWritesNothing)
{
    auto path = Archive("d.zip", {{"a.bin", Text(5000)}});
    std::string bytes = ReadBytes(path);
    // An invalid deflate block type (binary 11) in the first header bits.
    const std::size_t data = LocalHeaderOffset(bytes, 0) + kLocalHeaderSize + 5;
    bytes[data] = static_cast<char>(0x07);
    WriteBytes(path, bytes);
    CZipReader reader;
    reader.Open(path);
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

// Listing stops at the damaged record and keeps what came before. minizip
// then refuses to locate any entry (its current-entry state is spoiled by
// the failed move), so nothing more is extracted; the archive stays open
// until Close.
TEST_F(ZipReaderTest, DamagedDirectoryRecordEndsTheList)
{
    auto path = Archive("d.zip", {{"a.bin", "alpha"}, {"b.bin", "beta"}, {"c.bin", "gamma"}});
    std::string bytes = ReadBytes(path);
    bytes[CentralRecordOffset(bytes, 1)] = 'X';
    WriteBytes(path, bytes);
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileEntries(), Names{"a.bin"});
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

// Sets both copies of the entry's recorded uncompressed size.
void PatchRecordedSize(const std::string& path, std::uint32_t size)
{
    std::string bytes = ReadBytes(path);
    PatchLe32(bytes, LocalHeaderOffset(bytes, 0) + kLocalUncompressedSize, size);
    PatchLe32(bytes, CentralRecordOffset(bytes, 0) + kCentralUncompressedSize, size);
    WriteBytes(path, bytes);
}

class ZipReaderRecordedSize : public testing::TestWithParam<bool> {};

TEST_P(ZipReaderRecordedSize, OutputStopsAtTheRecordedSize)
{
    TempDir dir;
    WriteZip(dir.File("s.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    PatchRecordedSize(dir.File("s.zip"), 10);
    CZipReader reader;
    reader.Open(dir.File("s.zip"));
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "0123456789");
}

TEST_P(ZipReaderRecordedSize, DataEndingBeforeTheRecordedSizeIsWritten)
{
    TempDir dir;
    WriteZip(dir.File("s.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    PatchRecordedSize(dir.File("s.zip"), 4096);
    CZipReader reader;
    reader.Open(dir.File("s.zip"));
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "0123456789abcdef");
}

// A recorded size that no buffer can hold: the allocation fails, nothing is
// written and nothing is thrown. The address-space limit makes the failure
// certain on any machine.
TEST_P(ZipReaderRecordedSize, UnallocatableRecordedSizeWritesNothing)
{
    TempDir dir;
    WriteZip(dir.File("h.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    PatchRecordedSize(dir.File("h.zip"), 0xFFFFFFF0u);
    CZipReader reader;
    reader.Open(dir.File("h.zip"));
    reader.OpenEntry("a.bin");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    rlimit limited = saved;
    limited.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    Sink sink;
    EXPECT_NO_THROW(reader.ExtractCurrentTo(sink.stream));
    ::setrlimit(RLIMIT_AS, &saved);

    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipReaderRecordedSize, testing::Bool(),
                         [](const auto& info) { return info.param ? "Deflated" : "Stored"; });

}  // namespace
}  // namespace vantrel::test
