/*
 * Reads whole regular files into memory under a size cap, and replaces files by renaming a
 * finished temporary file over them. Both work on raw descriptors, so failure paths close what is
 * open and keep errno from before the cleanup. Reading throws on failure, except for an absent
 * file; writing reports through its result and errno.
 */
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

[[noreturn]] void OpenError(const std::string& sysPath, int error) {
  throw EFOpenError("Cannot open file \"" + Utf8ToAnsi(sysPath) + "\". " + std::strerror(error));
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  // write may take fewer bytes than asked, so each pass resumes at done; a call interrupted by a
  // signal is repeated.
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

unsigned& TempCounter() {
  static unsigned counter = 0;
  return counter;
}

}  // namespace

bool ReadFileBytes(const std::string& sysPath, std::string& data, size_t maxSize) {
  const std::string& sys = sysPath;
  // Non-blocking open, so that a named pipe in place of the file cannot hang us.
  const int fd = open(sys.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    OpenError(sysPath, errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    OpenError(sysPath, error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    OpenError(sysPath, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<uint64_t>(st.st_size) > maxSize) {
    close(fd);
    OpenError(sysPath, EFBIG);
  }
  data.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      OpenError(sysPath, error);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file can grow after fstat, so the cap is checked again on the bytes actually read.
    if (data.size() > maxSize) {
      close(fd);
      OpenError(sysPath, EFBIG);
    }
  }
  close(fd);
  return true;
}

bool WriteFileAtomically(const std::string& sysPath, const std::string& data) {
  // Through a link the file it points to is replaced, not the link.
  std::string sys = sysPath;
  struct stat lst;
  if (lstat(sys.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* target = realpath(sys.c_str(), nullptr)) {
      sys = target;
      free(target);
    }
  }
  // A new file under the umask, unless the old one gives its permission bits.
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // Built from the resolved path, so the temporary file lands in the target's own folder; rename
    // cannot cross file systems.
    temp = sys + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(TempCounter()++);
    // O_EXCL refuses a name already in use; only that failure moves on to the next counter value.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  struct stat st;
  bool ok = true;
  // fchmod ignores the umask: under 022 an old mode of 0664 is kept, where open alone would give
  // 0644.
  if (stat(sys.c_str(), &st) == 0) ok = fchmod(fd, st.st_mode & 07777) == 0;
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // incomplete content.
  ok = ok && WriteAll(fd, data) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temp.c_str(), sys.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    // unlink may overwrite errno, so the first failure's code is put back for the caller.
    errno = error;
  }
  return ok;
}
