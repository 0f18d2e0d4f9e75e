// Snapshots of a Wine prefix, read from the Linux side: the entries under drive_c with
// their size and a CRC-64 of their content, and the registry hives.
#include <dirent.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "builder/verify.h"

namespace bv {
namespace {

// Chains lzma_crc64 over 1 MiB chunks from 0, so an empty file hashes to 0. O_NOFOLLOW refuses a
// symbolic link. The static buffer is shared by every call.
bool HashFile(const std::string& path, uint64_t& hash, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  static std::vector<uint8_t> buffer(1 << 20);
  uint64_t crc = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    crc = lzma_crc64(buffer.data(), static_cast<size_t>(n), crc);
  }
  close(fd);
  hash = crc;
  return true;
}

bool Walk(const std::string& dir, const std::string& windows, Snapshot& snapshot, HashCache& cache, std::string& error) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  // The names are collected and the folder closed before any recursion, so no folder handle stays
  // open while subfolders are walked.
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    // The Windows path grows with a backslash per level from "C:", and the map key is its
    // upper-case form: "C:\\Users\\me" is stored under "C:\\USERS\\ME".
    std::string win = windows + "\\" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      error = path + ": " + std::strerror(errno);
      return false;
    }
    FileState s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    // lstat does not follow links, so a link to a folder is recorded as a link and never walked
    // into.
    if (S_ISDIR(st.st_mode)) {
      s.type = 'd';
      snapshot.files[RegUpper(win)] = {win, s};
      if (!Walk(path, win, snapshot, cache, error)) return false;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      s.type = 'l';
      char target[4096];
      // A target is cut at 4095 bytes; a failed readlink leaves it empty.
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      s.target.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
      snapshot.files[RegUpper(win)] = {win, s};
      continue;
    }
    s.size = static_cast<uint64_t>(st.st_size);
    // The cache key combines device, inode, size and modification and change times in nanoseconds.
    // A change to any of them makes the file be read again.
    auto key = std::make_tuple(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), s.size,
                               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                               static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    auto cached = cache.find(key);
    if (cached != cache.end()) {
      s.hash = cached->second;
    } else if (S_ISREG(st.st_mode)) {
      if (!HashFile(path, s.hash, error)) return false;
      cache[key] = s.hash;
    }
    snapshot.files[RegUpper(win)] = {win, s};
  }
  return true;
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  text.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

}  // namespace

bool TakePrefixSnapshot(const std::string& prefix, Snapshot& snapshot, HashCache& cache, std::string& error) {
  // The snapshot is reset first, so after a failure it holds only what was read before the error.
  snapshot = Snapshot();
  if (!Walk(prefix + "/drive_c", "C:", snapshot, cache, error)) return false;
  // The default user's hive is where changes "for every user" land besides the user's own.
  const std::pair<const char*, const char*> hives[] = {
      {"system.reg", "HKLM"}, {"user.reg", "HKCU"}, {"userdef.reg", "HKU\\.DEFAULT"}};
  for (const auto& [file, root] : hives) {
    std::string text, why;
    if (!ReadText(prefix + "/" + file, text, error)) return false;
    // The hives are read in a fixed order: HKLM, HKCU, then HKU\\.DEFAULT. The first failure names
    // its file and stops.
    if (!ParseWineRegistry(text, root, snapshot.registry, why)) {
      error = prefix + "/" + file + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace bv
