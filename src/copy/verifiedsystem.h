#pragma once

#include <cstdint>
#include <string>

// The few file operations the verified copy needs, one variant per system:
// verifiedcopy_posix.cpp and verifiedcopy_windows.cpp, each compiled on its own system only.
// Plain C++ without Qt, so that the Windows variant builds with nothing but the system's headers.
// Failures are told by the system's error code (errno, GetLastError), read with lastError().
namespace qm::verified::sys {

#ifdef _WIN32
using Native = void*;      // HANDLE
using Path = std::wstring; // UTF-16, with backslashes
#else
using Native = int;       // a file descriptor
using Path = std::string; // in the file system's encoding
#endif

extern const Native noFile;

// Stands for "not a regular file" where a system error code is expected.
constexpr int notRegular = -1000;

int lastError();

enum class Kind { None, Regular, Link, Folder, Other };

struct FileInfo {
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0; // since 1970, UTC
    // The same in ns, as precise as the file system keeps it: what a resume compares.
    std::int64_t modifiedNs = 0;
};

void closeNative(Native h);
// Closes and says whether the last writes went well.
bool closeChecked(Native h);

bool statOf(Native h, FileInfo* info);

// Opens a regular file for reading, noCache asking the system not to keep what is read, and
// fills `info`. noFile, with the error code in *error, when it cannot be opened or is not a
// regular file; with noFollow, a link is not a regular file.
Native openRead(const Path& path, bool noCache, FileInfo* info, int* error, bool noFollow = false);

// Creates a file for writing that must not exist yet; noFile when it cannot.
Native createNew(const Path& path);

// Reads up to `size` bytes, fewer only at the end of the file; -1 on a failure.
std::int64_t readFull(Native h, char* data, std::int64_t size);
bool writeFull(Native h, const char* data, std::int64_t size);

// Flushes the file's data to the disk: `dataOnly` for Flush::DataOnly, where the system allows.
bool syncData(Native h, bool dataOnly);
// Starts writing the file's cached data to the disk without waiting, where the system allows:
// copies on several drives are then written at once, and syncData waits for each.
void startWriteBack(Native h);

// Starts reading the whole file into the cache without waiting, where the system allows: the
// read-backs of a batch of small copies then reach the disk together.
void prefetch(Native h);

// The same for a file not opened yet, by its path; nothing when it cannot be opened.
void prefetchPath(const Path& path);

// Gives `to` the modification time of `from`.
bool copyTimes(Native from, Native to);

// Lets the system forget the cached pages of a flushed file, so that it is read from the disk.
void dropCache(Native h);

// What is at the path, not following a link; Other with *error set when it cannot be told.
Kind kindAt(const Path& path, int* error);

// Renames unless the target name is taken: 0, or the error code.
int renameNoReplace(const Path& from, const Path& to);
// Renames over the file at `to` in one step, so that the name always holds a whole file: 0, or
// the error code.
int renameReplace(const Path& from, const Path& to);

bool isNameTakenError(int code);

void removeFile(const Path& path);

// Writes to the disk what the file system holding the folder has in its cache: 0, or the error
// code.
int syncFileSystem(const Path& folder);

} // namespace qm::verified::sys
