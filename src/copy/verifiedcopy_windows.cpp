// The verified copy's file operations on Windows.
#ifdef _WIN32

#include "copy/verifiedsystem.h"

#include <windows.h>

namespace qm::verified::sys {

const Native noFile = INVALID_HANDLE_VALUE;

int lastError() {
    return int(GetLastError());
}

void closeNative(Native h) {
    CloseHandle(h);
}

bool closeChecked(Native h) {
    return CloseHandle(h) != 0;
}

bool statOf(Native h, FileInfo* info) {
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h, &bh))
        return false;
    if (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    info->size = (std::int64_t(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    // In 100 ns since 1601.
    const std::int64_t ticks =
        (std::int64_t(bh.ftLastWriteTime.dwHighDateTime) << 32) | bh.ftLastWriteTime.dwLowDateTime;
    info->modifiedMs = (ticks - 116444736000000000LL) / 10000;
    // In ms, as the copy rules read times on Windows, so that a resume compares like with like.
    info->modifiedNs = info->modifiedMs * 1000000;
    return true;
}

// Only files on a disk: a pipe, a console or a device named like a clip is refused.
Native openRead(const Path& path, bool noCache, FileInfo* info, int* error, bool noFollow) {
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (noCache ? FILE_FLAG_NO_BUFFERING : 0) |
                        (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Native h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == noFile) {
        *error = lastError();
        return noFile;
    }
    // Opened as itself, a link or junction is a reparse point: not a regular file here.
    BY_HANDLE_FILE_INFORMATION about;
    const bool reparse = noFollow && GetFileInformationByHandle(h, &about) &&
                         (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (reparse || GetFileType(h) != FILE_TYPE_DISK || !statOf(h, info)) {
        *error = notRegular;
        CloseHandle(h);
        return noFile;
    }
    return h;
}

// CREATE_NEW fails on any existing name, a link included, so nothing is written through one.
Native createNew(const Path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::int64_t readFull(Native h, char* data, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(h, data + done, DWORD(size - done), &got, nullptr))
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool writeFull(Native h, const char* data, std::int64_t size) {
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(h, data, DWORD(size), &put, nullptr))
            return false;
        data += put;
        size -= put;
    }
    return true;
}

// No cheaper flush of the data alone.
bool syncData(Native h, bool) {
    return FlushFileBuffers(h) != 0;
}

void startWriteBack(Native) {}

// Windows reads the copy back unbuffered; a prefetch would only fill the cache.
void prefetch(Native) {}
void prefetchPath(const Path&) {}

bool copyTimes(Native from, Native to) {
    FILETIME written;
    return GetFileTime(from, nullptr, nullptr, &written) &&
           SetFileTime(to, nullptr, nullptr, &written);
}

// Windows reads the copy back unbuffered (FILE_FLAG_NO_BUFFERING) instead.
void dropCache(Native) {}

Kind kindAt(const Path& path, int* error) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return Kind::None;
        *error = int(e);
        return Kind::Other;
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    return Kind::Regular;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
int renameNoReplace(const Path& from, const Path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return 0;
    return lastError();
}

int renameReplace(const Path& from, const Path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return lastError();
}

bool isNameTakenError(int code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

void removeFile(const Path& path) {
    DeleteFileW(path.c_str());
}

// Nothing to do: each copy was flushed on its own.
int syncFileSystem(const Path&) {
    return 0;
}

} // namespace qm::verified::sys

#endif
