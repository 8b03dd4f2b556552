#include "foundation/file_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/file_open.h"
#include "foundation/log.h"
#include "foundation/threads.h"

namespace velo {

namespace detail {

struct FileMapping {
  void* address = nullptr;
  std::size_t length = 0;  // the mapped length, whole pages
  std::size_t size = 0;    // the file's bytes
  int fd = -1;             // holds the lease; -1 once the mapping is a private copy
  std::atomic<bool> leased{false};
};

// The bytes themselves, owned or mapped, shared by a FileBytes and whoever it lent them to.
struct FileStorage {
  FileStorage() = default;
  FileStorage(const FileStorage&) = delete;
  FileStorage& operator=(const FileStorage&) = delete;
  ~FileStorage();
  std::string owned;
  std::unique_ptr<FileMapping> map;
};

}  // namespace detail

namespace {

using detail::FileMapping;

// The lease signal: its handler only wakes the watcher through a pipe.
constexpr int kLeaseSignal = SIGIO;
std::atomic<int> g_wake_fd{-1};

void on_lease_signal(int, siginfo_t*, void*) {
  const int saved = errno;
  const int fd = g_wake_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// Replaces the file's pages with a private copy at the same address, then gives the lease up.
// Readers see the same bytes at the same place throughout: the writer the kernel holds back
// cannot change them until the lease is let go.
bool detach(FileMapping& m) {
  void* copy = ::mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return false;
  std::memcpy(copy, m.address, m.size);
  if (::mprotect(copy, m.length, PROT_READ) != 0 ||
      ::mremap(copy, m.length, m.length, MREMAP_MAYMOVE | MREMAP_FIXED, m.address) == MAP_FAILED) {
    ::munmap(copy, m.length);
    return false;
  }
  m.leased.store(false, std::memory_order_release);
  ::fcntl(m.fd, F_SETLEASE, F_UNLCK);
  ::close(m.fd);
  m.fd = -1;
  return true;
}

// The mappings under a lease, and the thread that detaches them when a lease breaks. Made once
// and never destroyed: the thread may outlive static destruction at exit.
class Watcher {
 public:
  static Watcher* get() {
    static Watcher* const watcher = [] {
      auto* w = new Watcher();
      if (!w->start()) {
        delete w;
        return static_cast<Watcher*>(nullptr);
      }
      return w;
    }();
    return watcher;
  }

  std::mutex mutex;
  std::vector<FileMapping*> mappings;  // under mutex
  std::uint64_t mapped_bytes = 0;      // under mutex

  void remove(FileMapping* m) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = mappings.begin(); it != mappings.end(); ++it) {
      if (*it == m) {
        mappings.erase(it);
        break;
      }
    }
    mapped_bytes -= m->length;
  }

 private:
  Watcher() = default;

  bool start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    // Only a signal nobody else handles is taken.
    struct sigaction current {};
    if (::sigaction(kLeaseSignal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    read_fd_ = fds[0];
    g_wake_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_sigaction = on_lease_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(kLeaseSignal, &action, nullptr) != 0) return false;
    try {
      std::thread([this] {
        name_this_thread("velo-lease");
        run();
      }).detach();
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  void run() {
    for (;;) {
      char buffer[64];
      const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex);
      for (FileMapping* m : mappings) {
        if (m->fd < 0 || ::fcntl(m->fd, F_GETLEASE) == F_RDLCK) continue;
        if (detach(*m)) {
          log_line(string_printf("file bytes: another process writes a mapped file; its %zu bytes were copied first",
                                 m->size));
        } else {
          // The lease stays: the writer waits until the kernel's break time runs out.
          log_line("file bytes: a mapped file could not be copied when its lease broke");
        }
      }
    }
  }

  int read_fd_ = -1;
};

ReadStatus read_into(int fd, const struct stat& st, const FileBytesLimits& limits, FileBytes* out, int* err) {
  ReadLimits read;
  // Never more than a mapping could take, whatever the caller allows.
  read.max_bytes = std::size_t(std::min<std::uint64_t>(limits.max_bytes, kFileBytesMapBudget));
  std::string data;
  const ReadStatus status = read_open_file(fd, st, read, &data, err);
  *out = std::move(data);
  return status;
}

}  // namespace

FileBytes::FileBytes() noexcept { point_at_owned(); }

FileBytes::FileBytes(std::string owned) {
  if (owned.empty()) {
    point_at_owned();
    return;
  }
  store_ = std::make_shared<detail::FileStorage>();
  store_->owned = std::move(owned);
  point_at_owned();
}

FileBytes& FileBytes::operator=(std::string owned) {
  FileBytes fresh(std::move(owned));
  return *this = std::move(fresh);
}

FileBytes::FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this == &other) return *this;
  // The bytes stay where they are: they live in the storage, which moves as a whole.
  store_ = std::move(other.store_);
  data_ = other.data_;
  size_ = other.size_;
  if (!store_) point_at_owned();
  other.clear();
  return *this;
}

FileBytes::~FileBytes() = default;

void FileBytes::point_at_owned() noexcept {
  static const char kNone[] = "";
  data_ = store_ ? store_->owned.data() : kNone;
  size_ = store_ ? store_->owned.size() : 0;
}

char* FileBytes::owned_data() noexcept { return store_ && !store_->map ? store_->owned.data() : nullptr; }

bool FileBytes::mapped() const noexcept { return store_ && store_->map; }

bool FileBytes::leased() const noexcept { return mapped() && store_->map->leased.load(std::memory_order_acquire); }

void FileBytes::let_pages_go() const noexcept {
  if (!mapped()) return;
  Watcher* w = Watcher::get();
  // Under the watcher's lock: the mapping must still be the file's, never the private copy,
  // whose pages would read back as zeros.
  std::lock_guard<std::mutex> lock(w->mutex);
  const FileMapping& map = *store_->map;
  if (map.leased.load(std::memory_order_acquire)) ::madvise(map.address, map.length, MADV_DONTNEED);
}

FileBytes FileBytes::shared() const noexcept {
  FileBytes out;
  out.store_ = store_;
  out.data_ = data_;
  out.size_ = size_;
  return out;
}

void FileBytes::clear() noexcept {
  store_.reset();
  point_at_owned();
}

detail::FileStorage::~FileStorage() {
  if (!map) return;
  // Off the watcher's list first, so it never copies a mapping that is going away.
  if (Watcher* w = Watcher::get()) w->remove(map.get());
  ::munmap(map->address, map->length);
  if (map->fd >= 0) ::close(map->fd);  // closing lets the lease go
}

ReadStatus open_file_bytes(const std::filesystem::path& path, const FileBytesLimits& limits, FileBytes* out, int* error,
                           struct stat* info) {
  FileBytes scratch;
  FileBytes& result = out ? *out : scratch;
  result.clear();
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
  int fd = -1;
  struct stat st {};
  const ReadStatus opened = open_for_reading(path, true, &fd, &st, &err);
  if (opened != ReadStatus::ok) return opened;
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (info) *info = st;
  const std::uintmax_t size = st.st_size > 0 ? std::uintmax_t(st.st_size) : 0;
  Watcher* watcher = limits.allow_map && S_ISREG(st.st_mode) && size >= limits.map_min_bytes && size > 0 &&
                             size <= limits.max_bytes && size < kFileBytesMapBudget
                         ? Watcher::get()
                         : nullptr;
  if (!watcher) return read_into(fd, st, limits, &result, &err);

  const long page = ::sysconf(_SC_PAGESIZE);
  // Made before the mapping is registered, so that nothing registered is left without an owner.
  auto store = std::make_shared<detail::FileStorage>();
  auto mapping = std::make_unique<FileMapping>();
  {
    // Held from the lease to the registration: a break in between is seen once the watcher
    // gets the lock.
    std::lock_guard<std::mutex> lock(watcher->mutex);
    // Taking the lease makes this thread the one the kernel tells of its break; the process is
    // told instead, since the thread may end first (the window's read-ahead does), and a break
    // sent to an ended thread is lost: the writer then waits out the kernel's break time and the
    // mapping shows its changes.
    bool leased = ::fcntl(fd, F_SETSIG, kLeaseSignal) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 &&
                  ::fcntl(fd, F_SETOWN, ::getpid()) == 0;
    // The size the lease guards: a truncation before it took hold shows here.
    struct stat held {};
    leased = leased && ::fstat(fd, &held) == 0 && held.st_size > 0 && std::uintmax_t(held.st_size) >= limits.map_min_bytes &&
             std::uintmax_t(held.st_size) <= limits.max_bytes;
    if (leased) {
      const std::size_t bytes = std::size_t(held.st_size);
      const std::size_t length = page > 0 ? (bytes + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page) : bytes;
      if (watcher->mapped_bytes + length <= kFileBytesMapBudget) {
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (address != MAP_FAILED) {
          mapping->address = address;
          mapping->length = length;
          mapping->size = bytes;
          mapping->fd = fd;
          mapping->leased.store(true);
          try {
            watcher->mappings.push_back(mapping.get());
            watcher->mapped_bytes += length;
            fd = -1;
            if (info) *info = held;
          } catch (const std::bad_alloc&) {
            ::munmap(address, length);
            mapping->address = nullptr;
            mapping->fd = -1;
          }
        }
      }
    }
  }
  if (!mapping->address) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::lseek(fd, 0, SEEK_SET);
    return read_into(fd, st, limits, &result, &err);
  }
  result.data_ = static_cast<const char*>(mapping->address);
  result.size_ = mapping->size;
  store->map = std::move(mapping);
  result.store_ = std::move(store);
  return ReadStatus::ok;
}

}  // namespace velo
