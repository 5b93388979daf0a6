/*
 * Shares a journal's progress with other processes through three 64-bit numbers in a small mapped
 * file. The server side stores its row counts there; a reader takes the recorded count once, then
 * polls until the written count reaches it. Release stores pair with acquire loads, since no lock
 * spans the two processes. When the server cannot map the file, its stores do nothing.
 */
#include "appserver/journal_mark.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr size_t kMarkSize = 3 * sizeof(uint64_t);

uint64_t Load(const uint64_t* at) { return __atomic_load_n(at, __ATOMIC_ACQUIRE); }

}  // namespace

std::string JournalMarkFile(const std::string& dbFile) { return dbFile + ".journal-mark"; }

TJournalMark::TJournalMark(const std::string& dbFile) {
  const std::string file = JournalMarkFile(dbFile);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  void* map = MAP_FAILED;
  // Cutting the file to nothing and growing it again zeroes it, so counts left by an earlier run
  // are gone.
  if (::ftruncate(fd, 0) == 0 && ::ftruncate(fd, off_t(kMarkSize)) == 0)
    map = ::mmap(nullptr, kMarkSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  FCounts = static_cast<uint64_t*>(map);
  __atomic_store_n(&FCounts[2], uint64_t(::getpid()), __ATOMIC_RELEASE);
}

TJournalMark::~TJournalMark() {
  if (FCounts) ::munmap(FCounts, kMarkSize);
}

void TJournalMark::SetRecorded(uint64_t rows) {
  if (FCounts) __atomic_store_n(&FCounts[0], rows, __ATOMIC_RELEASE);
}

void TJournalMark::SetWritten(uint64_t rows) {
  if (FCounts) __atomic_store_n(&FCounts[1], rows, __ATOMIC_RELEASE);
}

bool WaitForJournal(const std::string& dbFile, int timeoutMs) {
  const int fd = ::open(JournalMarkFile(dbFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;
  struct stat st {};
  void* map = MAP_FAILED;
  // Reading a mapping past the file's end would raise SIGBUS, so a file still too short counts as
  // no mark.
  if (::fstat(fd, &st) == 0 && size_t(st.st_size) >= kMarkSize)
    map = ::mmap(nullptr, kMarkSize, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return true;
  const auto* counts = static_cast<const uint64_t*>(map);
  const uint64_t recorded = Load(&counts[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool done;
  for (;;) {
    done = Load(&counts[1]) >= recorded;
    if (done) break;
    const auto pid = pid_t(Load(&counts[2]));
    // Signal 0 only probes. EPERM still means a live process, so ESRCH alone ends the wait; a pid
    // of 0, not stored yet, skips the probe.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::munmap(map, kMarkSize);
  return done;
}
