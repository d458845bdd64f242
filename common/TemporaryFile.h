#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FileHandle.h"

namespace vantrel {

// A file written under a hidden temporary name beside its destination
// (".NAME.XXXXXX" in the same folder) and renamed over it only once complete,
// so that a failed or unverified write never stands under the name asked for.
// It is removed again unless committed.
//
// Every such file gets the mode a new file gets (0666 less the umask), is
// synced before the rename, and the folder is synced after it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& destination);
    // The same, made in `folder` instead of beside the destination: for a
    // destination whose own folder may not be written. Commit then works only
    // when both lie on one file system; otherwise the caller copies Path()'s
    // bytes itself.
    TemporaryFile(const std::string& destination, const std::string& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Whether the temporary file could be made: the destination's folder
    // exists and may be written. Its errno otherwise.
    bool Created() const { return !m_path.empty(); }
    int CreateError() const { return m_createError; }

    // The open stream to write through, and where it lies; null once closed.
    std::FILE* File() const { return m_file.get(); }
    const std::string& Path() const { return m_path; }

    // Leaves the file and its folder unsynced: for many files on one file
    // system that the caller syncs as a whole (syncfs) once they are all in
    // place, where a sync per file would cost a card's flash dearly.
    void DeferSync() { m_syncEach = false; }

    // Writes everything through the stream.
    bool Write(const std::uint8_t* data, std::size_t length);

    // Flushes, syncs and closes the stream; false (and errno set) when any of
    // that failed, which means the file may not hold what was written.
    bool Close();

    // Closes the stream if still open, renames the file over the destination
    // and syncs the folder. False leaves the destination as it was.
    bool Commit();
    bool Commit(const std::uint8_t* data, std::size_t length) {
        return Write(data, length) && Commit();
    }
    // The same, but the destination is never replaced: false with errno
    // EEXIST when something has its name by then, which stays as it was.
    bool CommitNew();
    bool CommitNew(const std::uint8_t* data, std::size_t length) {
        return Write(data, length) && CommitNew();
    }

private:
    bool Commit(bool replace);

    std::string m_destination;
    std::string m_path;
    FileHandle m_file;
    int m_createError = 0;
    bool m_closeFailed = false;
    bool m_syncEach = true;
};

// Syncs the folder that holds `path`, so that a rename into it survives a
// power cut. False when the folder could not be opened or synced.
bool SyncParentDirectory(const std::string& path);

}  // namespace vantrel
