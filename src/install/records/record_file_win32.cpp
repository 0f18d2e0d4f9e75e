// Record files on Windows: plain handles, shared for reading so that a user can look at a
// log while a run appends to it.
#include <windows.h>

#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/records/record_file.h"

namespace bv {
namespace {

// Owns the handle and closes it on destruction; every read and write first sets the file pointer
// to the given offset.
class HandleFile : public RecordFile {
 public:
  explicit HandleFile(HANDLE h) : h_(h) {}
  ~HandleFile() override { CloseHandle(h_); }
  bool Size(uint64_t& size) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return false;
    size = static_cast<uint64_t>(li.QuadPart);
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, size_t n, size_t& got) override {
    got = 0;
    if (!Seek(offset)) return false;
    DWORD read = 0;
    // The request size is cast to DWORD; at end of file ReadFile succeeds with 0 bytes read.
    if (!ReadFile(h_, buffer, static_cast<DWORD>(n), &read, nullptr)) return false;
    got = read;
    return true;
  }
  bool WriteAt(uint64_t offset, const void* data, size_t n) override {
    if (!Seek(offset)) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      DWORD written = 0;
      // Writes in chunks of at most 1 MiB (0x100000) and loops over partial writes; a write of 0
      // bytes counts as failure so the loop cannot spin.
      DWORD chunk = n > 0x100000 ? 0x100000 : static_cast<DWORD>(n);
      if (!WriteFile(h_, p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      n -= written;
    }
    return true;
  }

 private:
  bool Seek(uint64_t offset) {
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(h_, li, nullptr, FILE_BEGIN) != 0;
  }
  HANDLE h_;
};

int StatusOfError(DWORD e) {
  switch (e) {
    // A failed open that left no error code still yields a failure status.
    case ERROR_SUCCESS: return kFileUnknownError;
    case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: return kFileBadName;
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kFileNoFolder;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return kFileLocked;
    case ERROR_TOO_MANY_OPEN_FILES: return kFileTooManyOpen;
    case ERROR_INVALID_PARAMETER: return kFileBadParameter;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return kFileExists;
    case ERROR_ACCESS_DENIED: return kFileAccessDenied;
    case ERROR_BAD_NETPATH: return kFileBadNetworkPath;
    case ERROR_NOT_READY: return kFileDeviceNotReady;
    case ERROR_INVALID_DRIVE: return kFileNoDrive;
    default: return kFileUnknownError;
  }
}

}  // namespace

std::unique_ptr<RecordFile> OpenRecordFile(const String& path, FileOpenMode mode, int& status) {
  // The defaults serve kRead: read access to an existing file.
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  switch (mode) {
    case FileOpenMode::kRead: break;
    case FileOpenMode::kReadWriteKeep: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case FileOpenMode::kCreateTruncate: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
  }
  // Only FILE_SHARE_READ: while the file is open, others may read it but not write or delete it.
  HANDLE h = CreateFileW(W(path), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    status = StatusOfError(e);
    // If the system left no error code, the status's system error is set so that callers reading
    // the last error see a nonzero value.
    if (e == ERROR_SUCCESS) SetLastError(StatusSystemError(status));
    return nullptr;
  }
  status = kFileOk;
  return std::make_unique<HandleFile>(h);
}

std::unique_ptr<RecordFile> CreateTemporaryRecordFile() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // A result of 0 means failure, and a result above MAX_PATH means the buffer was too small.
  if (n == 0 || n > MAX_PATH) return nullptr;
  wchar_t name[MAX_PATH + 1];
  // With 0 as the unique value, GetTempFileNameW creates an empty file under a new "bvl" name.
  if (!GetTempFileNameW(folder, L"bvl", 0, name)) return nullptr;
  // Deleted by the system when the last handle closes, so a run that dies leaves nothing.
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Removes the empty file that GetTempFileNameW left behind.
    DeleteFileW(name);
    return nullptr;
  }
  return std::make_unique<HandleFile>(h);
}

}  // namespace bv
