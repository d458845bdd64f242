#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "FileHandle.h"
#include "RegularFile.h"
#include "TemporaryFile.h"

namespace vantrel {

// Whether the file at `path` could be replaced: a missing file can, an
// existing one only when it is a regular file that this process may open for
// reading and writing (a file the user made read-only is left alone; a FIFO,
// a device or a folder of that name is no file to replace). Nothing is
// created or truncated, and nothing is opened that is no regular file. errno
// tells why not (EINVAL for a kind other than a regular file, named in
// `kind` when given).
bool MayReplace(const std::string& path, FileKind* kind = nullptr);

// The system's temporary folder (TMPDIR, else /tmp).
std::string SystemTemporaryFolder();

// Copies the whole file at `source` over the open file `destination` in
// place: written from its start, cut to the new length and synced, keeping
// its inode, owner and mode. False (errno set) when any step failed; the
// destination may then hold part of the new bytes.
bool RewriteInPlace(const std::string& source, int destination);

// Why an image is not rewritten in place although its folder refuses new files.
enum class InPlaceRefusal {
    None,
    SymbolicLink,  // the name is a link: the rewrite would land in the file it points to
    HardLinked,    // the file has other names, which may lie outside the working directory
    NotRegular,    // a FIFO, a device, a socket or a folder
};

// Where a new image is written before it replaces the old one. Normally a
// temporary file beside the image, renamed over it once verified. When the
// image's folder may not be written but an existing image may, a temporary
// file in the system's temporary folder instead, whose verified bytes are then
// copied over the image in place: a failed copy can only damage an image that
// was already stale, and a current one is never replaced at all. The image
// is opened for that once, without following a link, and only a regular file
// with no other name is rewritten, through the descriptor that was checked.
class ImageReplacement {
public:
    explicit ImageReplacement(const std::string& imagePath);

    // Whether a temporary file could be made; the errno of the attempt beside
    // the image otherwise.
    bool Ready() const { return m_temp && m_temp->Created(); }
    int Error() const { return m_error; }
    // The image will be rewritten in place from the system's temporary folder.
    bool InPlace() const { return m_inPlace; }
    // Why the in-place rewrite was refused (Ready() false, Error() is the
    // folder's refusal): the image was not touched.
    InPlaceRefusal Refusal() const { return m_refusal; }
    FileKind ImageKind() const { return m_kind; }

    std::FILE* File() const { return m_temp->File(); }
    const std::string& Path() const { return m_temp->Path(); }
    // The folder that the temporary file lies in.
    std::string Folder() const;

    // Flushes, syncs and closes the temporary file; false with errno.
    bool Close() { return m_temp->Close(); }
    // Puts the bytes in place as the image; false with errno.
    bool Commit();

private:
    std::string m_image;
    std::optional<TemporaryFile> m_temp;
    FileDescriptor m_target;  // the image itself, for the in-place rewrite
    bool m_inPlace = false;
    InPlaceRefusal m_refusal = InPlaceRefusal::None;
    FileKind m_kind = FileKind::Regular;
    int m_error = 0;
};

}  // namespace vantrel
