#include "app/shell/dump_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/small_text.h"
#include "foundation/threads.h"
#include "foundation/utf.h"

std::string json_quote_escape(const std::string& text) {
  const std::string sanitized = velo::utf8_is_valid(text) ? std::string() : velo::utf8_sanitize(text);
  const std::string& in = sanitized.empty() ? text : sanitized;
  std::string out;
  out.reserve(in.size() + 8);
  for (const char ch : in) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

std::string json_quoted(const std::string& text) { return "\"" + json_quote_escape(text) + "\""; }

std::string json_fixed2(double value) { return velo::fixed_text(value, 2); }
std::string json_fixed4(double value) { return velo::fixed_text(value, 4); }

std::string json_argb_hex(std::uint32_t argb) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "%08X", unsigned(argb));
  return buffer;
}

std::string json_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += json_quoted(items[i]);
  }
  out += ']';
  return out;
}

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// The file a dump replaces is released on a thread of its own: freeing its blocks may wait on
// the disk (a file system that discards freed blocks waits for the device), and the writer is
// usually the window's thread. The state is never destroyed, so a close pending at exit is no
// danger; the system closes what is left.
class Releaser {
 public:
  void release(int fd) {
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        started_ = true;
        std::thread([this] {
          velo::name_this_thread("velo-dumpclose");
          velo::give_way_when_woken();
          run();
        }).detach();
      }
      pending_.push_back(fd);
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !pending_.empty(); });
      const int fd = pending_.front();
      pending_.pop_front();
      lock.unlock();
      ::close(fd);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> pending_;
  bool started_ = false;
};

Releaser& releaser() {
  static Releaser* const r = new Releaser;  // never destroyed: see above
  return *r;
}

// A dump is read by a program polling it, never kept across a crash: the rename alone makes the
// replacement whole, and nothing is flushed to the disk. A flush on every menu state would make
// the window's thread wait on the disk, as long as other writers keep it busy.
bool write_dump_now(const std::string& path, const std::string& json) {
  if (path.empty()) return false;
  std::filesystem::path target(path);
  std::error_code error;
  // A link is followed to the file it names, there or not yet, as far as the system would.
  for (int links = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)); ++links) {
    if (links == 40) return false;
    const std::filesystem::path named = std::filesystem::read_symlink(target, error);
    if (error) return false;
    target = named.is_absolute() ? named : target.parent_path() / named;
  }
  static std::atomic<unsigned> serial{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".velo-dump-%ld-%u", long(::getpid()), serial.fetch_add(1));
  std::string name = "." + target.filename().string();
  const std::size_t room = NAME_MAX - std::strlen(suffix);
  if (name.size() > room) name.resize(room);
  const std::filesystem::path temporary = target.parent_path() / (name + suffix);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, json);
  const bool closed = ::close(fd) == 0;
  // Held open across the rename, so that the old file is freed where it is closed.
  const int old = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    if (old >= 0) ::close(old);
    return false;
  }
  if (old >= 0) releaser().release(old);
  return true;
}

// The queued writes: one thread puts them in place in the order they were asked for. Only the
// newest text of a path matters to a reader, so at most one write a path waits, and the queue
// holds as many entries as there are dump files.
class QueuedDumps {
 public:
  void post(std::string path, std::string json, std::function<std::string()> make = nullptr) {
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        started_ = true;
        std::thread([this] {
          velo::name_this_thread("velo-dumps");
          // Woken by the window's thread at every menu state: taking its core then would make
          // the window's step that wrote the dump wait for the writing.
          velo::give_way_when_woken();
          run();
        }).detach();
        owner_ = ::getpid();
        // A child forked without a new program has no writer thread: it leaves the queue alone.
        std::atexit([] {
          if (::getpid() == queued_dumps().owner_) queued_dumps().finish();
        });
      }
      // A newer text takes the waiting one's place in the line: a reader that sees a later dump
      // then finds this path at least as new as it was when that dump was asked for.
      auto waiting = std::find_if(pending_.begin(), pending_.end(), [&path](const Entry& e) { return e.path == path; });
      if (waiting != pending_.end()) {
        waiting->json = std::move(json);
        waiting->make = std::move(make);
      } else {
        pending_.push_back(Entry{std::move(path), std::move(json), std::move(make)});
      }
    }
    wake_.notify_one();
  }

  void finish() {
    std::unique_lock lock(mutex_);
    landed_.wait(lock, [this] { return pending_.empty() && !writing_; });
  }

  static QueuedDumps& queued_dumps() {
    static QueuedDumps* const q = new QueuedDumps;  // never destroyed: its thread outlives exit's handlers
    return *q;
  }

 private:
  struct Entry {
    std::string path, json;
    std::function<std::string()> make;  // when set, makes the text in json's place
  };

  void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !pending_.empty(); });
      Entry next = std::move(pending_.front());
      pending_.pop_front();
      writing_ = true;
      lock.unlock();
      write_dump_now(next.path, next.make ? next.make() : next.json);
      lock.lock();
      writing_ = false;
      const bool empty = pending_.empty();
      lock.unlock();
      if (empty) landed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, landed_;
  std::deque<Entry> pending_;
  bool writing_ = false;
  bool started_ = false;
  pid_t owner_ = 0;
};

}  // namespace

bool write_dump_file(const std::string& path, const std::string& json) {
  // After the queued ones, so that a reader never sees this text before one asked for earlier.
  finish_dump_writes();
  return write_dump_now(path, json);
}

void post_dump_file(std::string path, std::string json) {
  if (path.empty()) return;
  QueuedDumps::queued_dumps().post(std::move(path), std::move(json));
}

void post_dump_made(std::string path, std::function<std::string()> make) {
  if (path.empty() || !make) return;
  QueuedDumps::queued_dumps().post(std::move(path), std::string(), std::move(make));
}

void finish_dump_writes() { QueuedDumps::queued_dumps().finish(); }

std::string dump_target(const char* variable) {
  const char* v = variable ? std::getenv(variable) : nullptr;
  if (!v) return {};
  const std::size_t n = std::strlen(v);
  return n >= 1 && n <= 1023 ? std::string(v, n) : std::string();
}
