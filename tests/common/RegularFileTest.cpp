// Only regular files are opened: every other kind is named and refused
// before an open could wait on it or act on a device.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "RegularFile.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

struct KindCase {
    const char* name;
    std::function<std::string(TempDir& dir)> make;  // the path to open
    FileAccess access;
    Links links;
    FileKind kind;
    int error;  // of the refusal; 0 when it opens
};

std::string Socket(TempDir& dir) {
    const std::string path = dir.File("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return path;
}

std::string Regular(TempDir& dir) {
    std::ofstream(dir.File("file.bin")) << "bytes";
    return dir.File("file.bin");
}

std::string Link(TempDir& dir) {
    ::symlink(Regular(dir).c_str(), dir.File("link.bin").c_str());
    return dir.File("link.bin");
}

std::string Fifo(TempDir& dir) {
    ::mkfifo(dir.File("fifo").c_str(), 0600);
    return dir.File("fifo");
}

const KindCase kKindCases[] = {
    {"RegularFile", Regular, FileAccess::Read, Links::Follow, FileKind::Regular, 0},
    {"RegularFileForWriting", Regular, FileAccess::ReadWrite, Links::Follow, FileKind::Regular, 0},
    {"Missing", [](TempDir& dir) { return dir.File("absent"); }, FileAccess::Read, Links::Follow, FileKind::Regular, ENOENT},
    {"Directory", [](TempDir& dir) { return dir.Path().string(); }, FileAccess::Read, Links::Follow, FileKind::Directory, EINVAL},
    // Without a writer an open for reading would never return.
    {"FifoWithoutWriter", Fifo, FileAccess::Read, Links::Follow, FileKind::Fifo, EINVAL},
    {"FifoForWriting", Fifo, FileAccess::Write, Links::Follow, FileKind::Fifo, EINVAL},
    {"CharacterDevice", [](TempDir&) { return std::string("/dev/null"); }, FileAccess::ReadWrite,
     Links::Follow, FileKind::CharacterDevice, EINVAL},
    {"Socket", Socket, FileAccess::Read, Links::Follow, FileKind::Socket, EINVAL},
    {"LinkFollowed", Link, FileAccess::Read, Links::Follow, FileKind::Regular, 0},
    {"LinkNotFollowed", Link, FileAccess::Write, Links::Refuse, FileKind::SymbolicLink, EINVAL},
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class RegularFileKind : public testing::TestWithParam<KindCase> {};

TEST_P(RegularFileKind, OpensOnlyARegularFile) {
    const KindCase& c = GetParam();
    TempDir dir;
    const std::string path = c.make(dir);
    const OpenedFile opened = OpenRegularFile(path, c.access, c.links);
    EXPECT_EQ(opened.kind, c.kind);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(opened.Valid(), c.error == 0);
    if (opened.Valid()) {
        // Blocking again, as an ordinary descriptor.
        EXPECT_EQ(::fcntl(opened.fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegularFileKind, testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFile, StreamOfAFifoIsRefusedWithItsKind) {
    TempDir dir;
    FileKind kind = FileKind::Regular;
    errno = 0;
    EXPECT_EQ(OpenRegularStream(Fifo(dir), "rb", &kind), nullptr);
    EXPECT_EQ(kind, FileKind::Fifo);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(FileKindName(kind), "a FIFO");
}

}  // namespace
}  // namespace vantrel::test
