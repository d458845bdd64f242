#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "TemporaryFile.h"

namespace vantrel {

// Whether the file at `path` could be replaced: a missing file can, an
// existing one only when this process may open it for reading and writing (a
// file the user made read-only is left alone). Nothing is created or
// truncated. errno tells why not.
bool MayReplace(const std::string& path);

// The system's temporary folder (TMPDIR, else /tmp).
std::string SystemTemporaryFolder();

// Copies the whole file at `source` over `destination` in place: written from
// its start, cut to the new length and synced, keeping the destination's
// inode, owner and mode. False (errno set) when any step failed; the
// destination may then hold part of the new bytes.
bool RewriteInPlace(const std::string& source, const std::string& destination);

// Where a new image is written before it replaces the old one. Normally a
// temporary file beside the image, renamed over it once verified. When the
// image's folder may not be written but an existing image may, a temporary
// file in the system's temporary folder instead, whose verified bytes are then
// copied over the image in place: a failed copy can only damage an image that
// was already stale, and a current one is never replaced at all.
class ImageReplacement {
public:
    explicit ImageReplacement(const std::string& imagePath);

    // Whether a temporary file could be made; the errno of the attempt beside
    // the image otherwise.
    bool Ready() const { return m_temp && m_temp->Created(); }
    int Error() const { return m_error; }
    // The image will be rewritten in place from the system's temporary folder.
    bool InPlace() const { return m_inPlace; }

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
    bool m_inPlace = false;
    int m_error = 0;
};

}  // namespace vantrel
