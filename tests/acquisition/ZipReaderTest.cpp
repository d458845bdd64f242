/*
 * Checks CZipReader from the outside: what it lists, which entry a name opens, which bytes come
 * out, and whether it still holds the archive's descriptor. A test writes an archive into a
 * temporary directory, may damage its bytes, and then calls Open, OpenEntry and an extraction, in
 * that order. Output goes to stream buffers that record or tally it, with a flush count where it
 * matters whether the reader touched the stream at all. The later suites run the extraction under
 * an address-space limit, to show that it does not allocate the size an entry claims.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KitPlatform.h"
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
    // No put area is set up, so single characters arrive here one by one. not_eof keeps the result
    // from being eof, which the stream would take as a failed write.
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
    // A stream's flush() ends up here. Returning -1 instead of 0 would set the stream's badbit.
    int sync() override
    {
        ++flushes;
        return 0;
    }
};

// A stream tied to its own recording buffer. The buffer is declared first because members are
// built in that order and the stream is given its address.
struct Sink {
    Sink() = default;
    // Lets Extract return a Sink by value, which std::ostream alone would prevent, as its move
    // constructor is protected. The recorded bytes and flush count are copied, and the default
    // initializer ties the new stream to the new buffer, not to the one about to be destroyed.
    Sink(Sink&& other) : buffer(other.buffer) {}
    RecordingBuffer buffer;
    std::ostream stream{&buffer};
};

// The number runs from 0 to 96 and starts again, so neighbouring lines differ while the text still
// compresses well. The last line is cut to give exactly `size` bytes.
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
    // The outcome of OpenEntry is not checked here. Tests of unknown names depend on that: they
    // expect the extraction that follows to write nothing.
    reader.OpenEntry(name);
    reader.ExtractCurrentTo(sink.stream);
    return sink;
}

// Tests without parameters share this fixture; gtest builds a new one, with its own TempDir, for
// each of them. Parameterized suites derive from TestWithParam instead and make their own TempDir.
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
    // Covers four rules at once: a name ending in a slash or a backslash is a directory, all
    // others are files, an empty name is still listed, and a repeated name is listed twice.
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
    // The stub moves the end record from offset 0 to offset 4, while the directory offset stored
    // in it still says 0. minizip works out the difference and treats it as bytes in front of the
    // archive.
    WriteBytes(path, "stub" + ReadBytes(path));
    CZipReader reader;
    reader.Open(path);
    // The open descriptor is what tells this case from a refused archive, since the lists are
    // empty in both.
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    EXPECT_TRUE(reader.FileEntries().empty());
    EXPECT_TRUE(reader.DirectoryEntries().empty());
}

struct UnopenableCase {
    const char* name;
    std::string bytes;  // empty: the file does not exist
};

class ZipReaderUnopenable : public testing::TestWithParam<UnopenableCase> {};

// A good archive is opened first, so a failed Open must also drop the earlier archive, with its
// lists and its descriptor. A fresh reader would pass these checks even if Open left old state
// behind.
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
    // a.bin exists in the good archive, so bytes here would have come from the one that should be
    // closed.
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

// The truncated case has the end record's signature and two more bytes, where a whole record takes
// at least 22. The explicit length of 6 keeps the two zero bytes, at which a C string would end.
// The names become part of the test names, so gtest allows just letters, digits and underscores in
// them.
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
    // Left open on purpose: the second Open has to let go of an open entry as well as of its
    // archive.
    reader.OpenEntry("only-first.bin");
    reader.Open(second);
    EXPECT_EQ(reader.FileEntries(), Names{"only-second.bin"});
    EXPECT_TRUE(reader.DirectoryEntries().empty());
    EXPECT_EQ(OpenDescriptorsOn(first), 0);
    EXPECT_EQ(Extract(reader, "only-first.bin").buffer.bytes, "");
    EXPECT_EQ(Extract(reader, "only-second.bin").buffer.bytes, "2");
}

// Calls Close in three states: before any Open, with an entry open, and a second time after
// closing.
TEST_F(ZipReaderTest, CloseReleasesTheArchiveAndIsHarmlessWhenClosed)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    reader.Close();
    reader.Open(path);
    reader.OpenEntry("a.bin");
    // Counted with an entry open, so this also shows that opening an entry takes no second
    // descriptor.
    ASSERT_EQ(OpenDescriptorsOn(path), 1);
    reader.Close();
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
    EXPECT_TRUE(reader.FileEntries().empty());
    reader.Close();
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "");
}

TEST_F(ZipReaderTest, DestructionClosesTheArchive)
{
    // The inner block destroys the reader while its entry is still open; the destructor alone must
    // then release the file.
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

// A name opens only its own entry, case included, and of two entries of
// one name the first.
TEST_F(ZipReaderTest, NamesMatchExactlyAndTheFirstOfTwoWins)
{
    auto path = Archive("c.zip", {{"Firmware.BIN", "first"}, {"FIRMWARE.bin", "second"},
                                  {"Firmware.BIN", "third"}, {"other.bin", "other"}});
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(Extract(reader, "Firmware.BIN").buffer.bytes, "first");
    EXPECT_EQ(Extract(reader, "FIRMWARE.bin").buffer.bytes, "second");
    for (const char* name : {"firmware.bin", "fIRMWARE.BIn", "OTHER.BIN"})
        EXPECT_EQ(Extract(reader, name).buffer.bytes, "") << name;
    EXPECT_EQ(Extract(reader, "other.bin").buffer.bytes, "other");
    // Every record is there by position, the second of a name too.
    ASSERT_EQ(reader.Entries().size(), 4u);
    Sink third;
    // Positions count from 0 in archive order and include repeated names, so 2 is the second
    // "Firmware.BIN", which its name cannot reach.
    reader.OpenEntryAt(2);
    reader.ExtractCurrentTo(third.stream);
    EXPECT_EQ(third.buffer.bytes, "third");
}

// The central directory keeps a name's length in 16 bits; each is read
// whole, never cut to a buffer, so a long name cannot open another entry.
class ZipReaderLongName : public testing::TestWithParam<std::size_t> {};

// `name` is "d/" and enough n's to make the wanted length, and `cut` is its first 255 bytes,
// stored ahead of it. A reader that shortened names to 255 bytes would find `cut` first and give
// "cut" instead of "long". Reading next.bin shows that the walk also steps over the long name
// correctly.
TEST_P(ZipReaderLongName, IsListedWholeAndOpensItsOwnEntry)
{
    TempDir dir;
    const std::string name = "d/" + std::string(GetParam() - 2, 'n');
    const std::string cut = name.substr(0, 255);
    WriteZip(dir.File("l.zip"), {{cut, "cut"}, {name, "long"}, {"next.bin", "next"}});
    CZipReader reader;
    reader.Open(dir.File("l.zip"));
    EXPECT_EQ(reader.FileEntries(), (Names{cut, name, "next.bin"}));
    EXPECT_EQ(Extract(reader, name).buffer.bytes, "long");
    EXPECT_EQ(Extract(reader, "next.bin").buffer.bytes, "next");
}

// 256 is the first length that `cut` shortens, and 65535 is the largest that a 16-bit field can
// hold.
INSTANTIATE_TEST_SUITE_P(Lengths, ZipReaderLongName, testing::Values(256, 259, 260, 1000, 65535),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// The other side of the boundary: one byte less than the shortest name in the suite above.
TEST_F(ZipReaderTest, NameOf255BytesOpens)
{
    const std::string name(255, 'n');
    auto path = Archive("l.zip", {{name, "fits"}});
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(Extract(reader, name).buffer.bytes, "fits");
}

// A listing limit stops the walk: the entries past it are not listed, and
// the first of them is named.
TEST_F(ZipReaderTest, ListingStopsAtItsLimitAndNamesTheFirstEntryPastIt)
{
    auto path = Archive("m.zip", {{"a.bin", "a"}, {"dir/", ""}, {"b.bin", "b"}, {"c.bin", "c"}});
    CZipReader reader;
    // Directories use up the limit too: a.bin, dir/ and b.bin make 3, which leaves c.bin as the
    // first one past it. With a limit of 4, equal to the number of entries, nothing is left over.
    reader.Open(path, 3);
    EXPECT_EQ(reader.FileEntries(), (Names{"a.bin", "b.bin"}));
    EXPECT_EQ(reader.DirectoryEntries(), Names{"dir/"});
    EXPECT_TRUE(reader.MoreEntries());
    EXPECT_EQ(reader.FirstEntryPastLimit(), "c.bin");
    // An entry past the limit cannot be opened by name either, although the archive holds it.
    EXPECT_EQ(Extract(reader, "c.bin").buffer.bytes, "");
    reader.Open(path, 4);
    EXPECT_FALSE(reader.MoreEntries());
}

// A FIFO of the archive's name is refused, not waited on for a writer.
TEST_F(ZipReaderTest, FifoIsNoArchive)
{
    const std::string path = dir.File("fifo.zip");
    if (!MakeFifo(path)) GTEST_SKIP() << "no FIFOs here";
    CZipReader reader;
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test here instead of failing it.
    reader.Open(path);
    EXPECT_FALSE(reader.IsOpen());
}

// -------------------------------------------------------------- extraction

TEST_F(ZipReaderTest, ExtractWithoutOpenEntryWritesNothingAndDoesNotFlush)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    Sink closed;
    reader.ExtractCurrentTo(closed.stream);
    reader.Open(path);
    // The archive is open now but no entry has been chosen. Open must not leave the first entry
    // ready for extraction.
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
    // Opened first so that a failed lookup which left it open would show up as "alpha" in the
    // sink.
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
    // Exactly one flush for the whole entry; a reader that flushed after each block would fail
    // here as soon as the content took more than one.
    EXPECT_EQ(first.buffer.flushes, 1);
    EXPECT_EQ(second.buffer.bytes, "") << "the first extract consumed the entry";
    EXPECT_EQ(second.buffer.flushes, 0);
}

// Both methods are tried because they differ on disk: deflate writes a short end-of-data block
// even for no input, while a stored empty entry has no data at all. For the caller both look the
// same as having no entry open.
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
    // The tail has bytes that text handling tends to alter: a zero, 0xff and a CR LF pair. The
    // explicit length of 4 is needed because the literal starts with a zero byte.
    const std::string content = Text(200000) + std::string("\0\xff\r\n", 4);
    auto path = Archive("m.zip", {{"deflated.bin", content, true}, {"stored.bin", content, false}});
    const std::string bytes = ReadBytes(path);
    // Two stored copies would take 2 * 200004 = 400008 bytes for the data alone, so a smaller file
    // proves that one entry really is deflated.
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
    // The bar marks where each entry ends, so bytes carried over from one entry to the next would
    // show. dir/ adds no bar because FileEntries leaves directories out.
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
    // Breaks the signature of a.bin's local header alone. The central directory is intact, so both
    // names are still listed, and b.bin must still open.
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
    // The data starts 35 bytes after the header's start: 30 fixed bytes and the 5 of "a.bin". In
    // 0x07, binary 111, the lowest bit marks the last block and the next two are the type, 11,
    // which deflate reserves, so decoding fails before it gives any output.
    bytes[data] = static_cast<char>(0x07);
    WriteBytes(path, bytes);
    CZipReader reader;
    reader.Open(path);
    Sink sink = Extract(reader, "a.bin");
    EXPECT_EQ(sink.buffer.bytes, "");
    EXPECT_EQ(sink.buffer.flushes, 0);
}

// Listing stops at the damaged record and keeps what came before. minizip
// while the entries listed before it still open from their own records; the
// archive stays open until Close.
TEST_F(ZipReaderTest, DamagedDirectoryRecordEndsTheList)
{
    auto path = Archive("d.zip", {{"a.bin", "alpha"}, {"b.bin", "beta"}, {"c.bin", "gamma"}});
    std::string bytes = ReadBytes(path);
    // Index 1 is b.bin's record. c.bin's own record is intact, but it is not listed either,
    // because the walk ends at the damaged one.
    bytes[CentralRecordOffset(bytes, 1)] = 'X';
    WriteBytes(path, bytes);
    CZipReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.FileEntries(), Names{"a.bin"});
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "alpha");
    EXPECT_EQ(Extract(reader, "b.bin").buffer.bytes, "");
}

// Sets both copies of the entry's recorded uncompressed size.
void PatchRecordedSize(const std::string& path, std::uint32_t size)
{
    // minizip compares the two copies when it opens an entry, so changing just one would make the
    // open fail and the size would never be put to use. Offsets are taken for record 0, so this
    // affects the first entry of an archive.
    std::string bytes = ReadBytes(path);
    PatchLe32(bytes, LocalHeaderOffset(bytes, 0) + kLocalUncompressedSize, size);
    PatchLe32(bytes, CentralRecordOffset(bytes, 0) + kCentralUncompressedSize, size);
    WriteBytes(path, bytes);
}

// The parameter is the item's `deflate` flag: true for a deflated entry, false for a stored one.
class ZipReaderRecordedSize : public testing::TestWithParam<bool> {};

TEST_P(ZipReaderRecordedSize, OutputStopsAtTheRecordedSize)
{
    TempDir dir;
    WriteZip(dir.File("s.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    // The data is 16 bytes long and now claims 10, so the last six, "abcdef", must not come out.
    PatchRecordedSize(dir.File("s.zip"), 10);
    CZipReader reader;
    reader.Open(dir.File("s.zip"));
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "0123456789");
}

TEST_P(ZipReaderRecordedSize, DataEndingBeforeTheRecordedSizeIsWritten)
{
    TempDir dir;
    WriteZip(dir.File("s.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    // Now 4096 are claimed for 16 real bytes. ExtractCurrentTo passes on what there is, with no
    // padding; ReadCurrent reports the same mismatch as Damaged in the bounded suite below.
    PatchRecordedSize(dir.File("s.zip"), 4096);
    CZipReader reader;
    reader.Open(dir.File("s.zip"));
    EXPECT_EQ(Extract(reader, "a.bin").buffer.bytes, "0123456789abcdef");
}

// A recorded size that no buffer could hold: the entry streams through the
// reader's fixed block, so its real bytes come out, and nothing is thrown.
// The address-space limit makes an allocation of the recorded size fail on
// any machine.
TEST_P(ZipReaderRecordedSize, RecordedSizeBeyondMemoryGivesTheRealBytes)
{
    TempDir dir;
    WriteZip(dir.File("h.zip"), {{"a.bin", "0123456789abcdef", GetParam()}});
    // Nearly 4 GiB, yet below 0xFFFFFFFF, the value that the zip format reserves to say that the
    // real size is in a Zip64 field.
    PatchRecordedSize(dir.File("h.zip"), 0xFFFFFFF0u);
    CZipReader reader;
    reader.Open(dir.File("h.zip"));
    reader.OpenEntry("a.bin");

    Sink sink;
    {
        // 1 GiB, about a quarter of the recorded size. The inner block keeps the limit to the
        // extraction, so the checks below, which may allocate for their messages, run after it has
        // ended.
        const AddressSpaceLimit limit(std::size_t{1} << 30);
        if (!limit.Active())
            GTEST_SKIP() << "no address-space limit here";
        EXPECT_NO_THROW(reader.ExtractCurrentTo(sink.stream));
    }

    EXPECT_EQ(sink.buffer.bytes, "0123456789abcdef");
    EXPECT_EQ(sink.buffer.flushes, 1);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipReaderRecordedSize, testing::Bool(),
                         [](const auto& info) { return info.param ? "Deflated" : "Stored"; });

// ---------------------------------------------------- memory use of entries

// Counts what reaches it and remembers its first bytes; stores nothing more,
// so that the sink itself needs no memory.
class TallyBuffer : public std::streambuf {
public:
    std::uint64_t count = 0;
    // Together with `count` this proves the content of an all-zero entry without keeping it: the
    // count must match and this must stay 0.
    std::uint64_t nonZero = 0;
    std::string head;  // the first 64 bytes

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            // Single characters take the same path as blocks, so the counting is done in one
            // place.
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i) {
            if (head.size() < 64)
                head.push_back(s[i]);
            nonZero += s[i] != '\0';
        }
        count += static_cast<std::uint64_t>(n);
        return n;
    }
};

// 32 MiB against an entry of 96 MiB: a reader that gathered the whole entry in memory before
// writing it would not fit, while one that passes it on in blocks does.
constexpr std::size_t kHeadroom = 32u << 20;
constexpr std::size_t kLargeEntry = 96u << 20;  // three times the headroom

struct MemoryCase {
    const char* name;
    bool hostileSize;  // recorded size patched to 0xFFFFFFF0
    bool bounded;      // through ReadCurrent rather than ExtractCurrentTo
};

// gtest finds this by argument-dependent lookup and prints the case's name in messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class ZipReaderMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(ZipReaderMemory, ExtractsTheRealBytesWithoutAllocatingTheRecordedSize)
{
    if (!AddressSpaceLimit::Possible())
        GTEST_SKIP() << "no address-space limit here";
    const MemoryCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("m.zip");
    const std::string small = "0123456789abcdef";
    {
        // The inner block frees the 96 MiB of content before the limited run begins. Being all
        // zeros, it also deflates to a very small archive.
        const std::string content = c.hostileSize ? small : std::string(kLargeEntry, '\0');
        WriteZip(path, {{"entry.bin", content}});
    }
    if (c.hostileSize)
        PatchRecordedSize(path, 0xFFFFFFF0u);
    const std::uint64_t expectedCount = c.hostileSize ? small.size() : kLargeEntry;

    // All the reader's work, Open included, happens inside the limit. The lambda returns a verdict
    // instead of using gtest checks, and the optional around it tells two failures apart: no value
    // means that the run died, false that the bytes were wrong.
    const auto extracted = RunWithinAddressSpace(kHeadroom, [&] {
        CZipReader reader;
        reader.Open(path);
        reader.OpenEntry("entry.bin");
        TallyBuffer tally;
        std::ostream out(&tally);
        if (c.bounded) {
            // The limit given, 0xFFFFFFFF, is above both recorded sizes, so TooLarge cannot come
            // up and the status depends on the data itself.
            const auto read = reader.ReadCurrent(
                [&](const char* data, std::size_t length) {
                    out.write(data, static_cast<std::streamsize>(length));
                    return true;
                },
                0xFFFFFFFFu);
            // The hostile entry's data ends long before its recorded size.
            if (read.status != (c.hostileSize ? EntryRead::Damaged : EntryRead::Complete))
                return false;
        } else {
            reader.ExtractCurrentTo(out);
        }
        // The 16 real bytes fit in the 64-byte head and are compared one for one. The large entry
        // is judged by its length and the absence of nonzero bytes.
        if (c.hostileSize)
            return tally.head == small && tally.count == expectedCount;
        return tally.count == expectedCount && tally.nonZero == 0;
    });
    ASSERT_TRUE(extracted.has_value()) << "the extraction died under the address-space limit";
    EXPECT_TRUE(*extracted) << "the extraction did not deliver the entry's real bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipReaderMemory,
    testing::Values(MemoryCase{"HonestLargeEntry", false, false},
                    MemoryCase{"HonestLargeEntryBounded", false, true},
                    MemoryCase{"RecordedSizeNearFourGiB", true, false},
                    MemoryCase{"RecordedSizeNearFourGiBBounded", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ bounded extraction

struct ReadCase {
    const char* name;
    std::function<void(const std::string& path)> damage;  // applied to a one-entry archive
    std::uint64_t limit;
    bool writerRefuses;
    EntryRead status;
    // For a Damaged entry this is not empty: bytes are handed over before the fault is known, so a
    // caller has to go by the status and not by having received data.
    std::string bytes;  // what reached the writer
};

// Has to stay above kReadCases, which copies it: both are built at startup, in the order of their
// definitions. The limits and patched sizes in the table are chosen around its 16 bytes.
const std::string kReadContent = "0123456789abcdef";

// The limit is inclusive and is held against the recorded size: 16 bytes pass with a limit of 16,
// and with 15 the result is TooLarge and the writer gets nothing. Patched to 20, the entry hands
// over all its 16 bytes and is then Damaged; patched to 10, it hands over ten and is Damaged too.
const ReadCase kReadCases[] = {
    {"WholeEntry", [](const std::string&) {}, 16, false, EntryRead::Complete, kReadContent},
    {"RecordedSizeAboveTheLimitIsNotRead", [](const std::string&) {}, 15, false,
     EntryRead::TooLarge, ""},
    {"DataShorterThanRecorded", [](const std::string& p) { PatchRecordedSize(p, 20); }, 100,
     false, EntryRead::Damaged, kReadContent},
    {"DataLongerThanRecordedIsCut", [](const std::string& p) { PatchRecordedSize(p, 10); }, 100,
     false, EntryRead::Damaged, "0123456789"},
    {"CrcMismatch",
     [](const std::string& p) {
         std::string bytes = ReadBytes(p);
         // Stored data: change its first byte, so the CRC no longer fits.
         bytes[LocalHeaderOffset(bytes, 0) + kLocalHeaderSize + 5] = 'X';
         WriteBytes(p, bytes);
     },
     100, false, EntryRead::Damaged, "X123456789abcdef"},
    {"WriterRefuses", [](const std::string&) {}, 100, true, EntryRead::WriteFailed, ""},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ZipReaderBoundedRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ZipReaderBoundedRead, TellsHowTheEntryEnded)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("r.zip");
    // a.bin is stored, not deflated, so that the CRC case can change one byte of content in place.
    // b.bin is there to show that the reader can still be used after each outcome.
    WriteZip(path, {{"a.bin", kReadContent, false}, {"b.bin", "next"}});
    c.damage(path);
    CZipReader reader;
    reader.Open(path);
    reader.OpenEntry("a.bin");
    std::string got;
    const EntryReadResult read = reader.ReadCurrent(
        [&](const char* data, std::size_t length) {
            // Refuses from the first block on, so `got` stays empty and the reader must report 0
            // bytes.
            if (c.writerRefuses)
                return false;
            got.append(data, length);
            return true;
        },
        c.limit);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(read.bytes, got.size());
    // The entry is closed either way: nothing more comes of it.
    Sink after;
    reader.ExtractCurrentTo(after.stream);
    EXPECT_EQ(after.buffer.bytes, "");
    EXPECT_EQ(Extract(reader, "b.bin").buffer.bytes, "next");
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipReaderBoundedRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipReaderTest, BoundedReadWithoutAnOpenEntryReadsNothing)
{
    auto path = Archive("a.zip", {{"a.bin", "alpha"}});
    CZipReader reader;
    reader.Open(path);
    // The failed lookup leaves the archive open without an entry, which has to be reported as
    // NotOpen and not as an entry of zero bytes.
    reader.OpenEntry("missing.bin");
    bool called = false;
    // The lambda assigns and returns true in one expression, so a writer that was called by
    // mistake would set the flag and let the read go on.
    const auto read = reader.ReadCurrent([&](const char*, std::size_t) { return called = true; }, 100);
    EXPECT_EQ(read.status, EntryRead::NotOpen);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vantrel::test
