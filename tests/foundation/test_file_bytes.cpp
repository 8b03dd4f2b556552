// A file's bytes as opened: mapped under a lease where one can be taken, read whole otherwise,
// and unchanged at the same address when another process writes or truncates the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/shell.h"
#include "foundation/file_bytes.h"

namespace fs = std::filesystem;
using velo::FileBytes;
using velo::ReadStatus;

namespace {

struct BytesDir {
  fs::path path = testshell::temp_dir("velo-file-bytes");
  ~BytesDir() { testshell::remove_dir(path.string()); }
};

void put_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string file_bytes_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from place to place, so a page shown from the wrong offset shows.
std::string patterned_bytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 4093) & 0xff);
  return s;
}

velo::FileBytesLimits bytes_limits(std::size_t max = std::size_t(1) << 30) {
  velo::FileBytesLimits l;
  l.max_bytes = max;
  return l;
}

// Runs `change` on the file in a child process and waits for it to end: the child's open or
// truncation is held back by the lease until the mapping is a copy.
void change_in_child(const fs::path& p, int how) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char text[] = "changed by another process";
    int fd = -1;
    switch (how) {
      case 0:  // opened for writing with truncation, then written
        fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || ::write(fd, text, sizeof text) != ssize_t(sizeof text)) ::_exit(2);
        break;
      case 1:  // truncated by name, without an open
        if (::truncate(p.c_str(), 100) != 0) ::_exit(2);
        break;
      default:  // opened for reading and writing, written in place, then cut short
        fd = ::open(p.c_str(), O_RDWR);
        if (fd < 0 || ::pwrite(fd, text, sizeof text, 4096) != ssize_t(sizeof text) || ::ftruncate(fd, 8192) != 0) {
          ::_exit(2);
        }
        break;
    }
    if (fd >= 0) ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// Whether the folder's file system grants read leases (some do not: the bytes are then read).
bool leases_work(const fs::path& dir) {
  put_file(dir / "probe", "probe");
  const int fd = ::open((dir / "probe").c_str(), O_RDONLY);
  const bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

TEST(FileBytes, EachKindOfFileIsMappedOrReadAsItAllows) {
  BytesDir d;
  if (!leases_work(d.path)) GTEST_SKIP() << "the temporary folder's file system grants no leases";
  const std::string large = patterned_bytes(3 << 20);
  put_file(d.path / "large", large);
  put_file(d.path / "small", "%PDF-1.7 small");
  put_file(d.path / "busy", large);
  ASSERT_EQ(::mkfifo((d.path / "fifo").c_str(), 0600), 0);
  // Past the address space all mappings may take (sparse: it takes no disk).
  put_file(d.path / "huge", "");
  ASSERT_EQ(::truncate((d.path / "huge").c_str(), off_t(velo::kFileBytesMapBudget + 1)), 0);
  // Someone holds this one open for writing: no lease can be had, so it is read.
  const int writer = ::open((d.path / "busy").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  velo::FileBytesLimits no_map = bytes_limits();
  no_map.allow_map = false;
  struct Case {
    const char* name;
    velo::FileBytesLimits limits;
    ReadStatus status;
    bool mapped;
    std::string bytes;
  } cases[] = {
      {"large", bytes_limits(), ReadStatus::ok, true, large},
      {"large", no_map, ReadStatus::ok, false, large},
      {"large", bytes_limits(large.size() - 1), ReadStatus::too_big, false, ""},
      {"small", bytes_limits(), ReadStatus::ok, false, "%PDF-1.7 small"},
      {"busy", bytes_limits(), ReadStatus::ok, false, large},
      {"fifo", bytes_limits(), ReadStatus::not_regular, false, ""},
      {"huge", bytes_limits(SIZE_MAX), ReadStatus::too_big, false, ""},
      {"missing", bytes_limits(), ReadStatus::missing, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBytes bytes(std::string("left over"));
    EXPECT_EQ(velo::open_file_bytes(d.path / c.name, c.limits, &bytes), c.status);
    EXPECT_EQ(bytes.mapped(), c.mapped);
    EXPECT_EQ(bytes.leased(), c.mapped);
    EXPECT_TRUE(bytes.view() == c.bytes);
  }
  ::close(writer);
}

TEST(FileBytes, OwnedBytesAndMovesKeepTheirView) {
  BytesDir d;
  if (!leases_work(d.path)) GTEST_SKIP() << "the temporary folder's file system grants no leases";
  const std::string large = patterned_bytes(2 << 20);
  put_file(d.path / "large", large);
  FileBytes mapped;
  ASSERT_EQ(velo::open_file_bytes(d.path / "large", bytes_limits(), &mapped), ReadStatus::ok);
  ASSERT_TRUE(mapped.mapped());
  const char* at = mapped.data();
  FileBytes moved(std::move(mapped));
  EXPECT_EQ(moved.data(), at);  // QPDF reads through this pointer: a move keeps it
  EXPECT_TRUE(mapped.empty());
  EXPECT_TRUE(std::string_view(moved) == large);
  moved = std::string("rewritten");
  EXPECT_FALSE(moved.mapped());
  EXPECT_EQ(moved.str(), "rewritten");
  // The mapping is gone with its lease: the file can be written at once.
  put_file(d.path / "large", "after");
  EXPECT_EQ(file_bytes_text(d.path / "large"), "after");
}

// Bytes lent to another holder stay readable where they were after the FileBytes let them go
// (cleared or ended), mapped or read; a mapped file that another process then writes still shows
// them as opened.
TEST(FileBytes, SharedBytesOutliveTheirFileBytes) {
  BytesDir d;
  if (!leases_work(d.path)) GTEST_SKIP() << "the temporary folder's file system grants no leases";
  const struct {
    const char* what;
    std::size_t size;
    bool mapped;
    bool ended;  // the FileBytes ends instead of being cleared
    bool as_file_bytes;  // lent as another FileBytes (shared()) rather than a bare holder
  } cases[] = {
      {"mapped, cleared", 2 << 20, true, false, false},
      {"mapped, ended", 2 << 20, true, true, false},
      {"read, cleared", 4096, false, false, false},
      {"read, ended", 4096, false, true, false},
      {"mapped, ended, another FileBytes", 2 << 20, true, true, true},
      {"read, cleared, another FileBytes", 4096, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = patterned_bytes(c.size);
    put_file(d.path / "lent", bytes);
    std::shared_ptr<const void> lent;
    FileBytes other;
    std::string_view view;
    {
      FileBytes file;
      ASSERT_EQ(velo::open_file_bytes(d.path / "lent", bytes_limits(), &file), ReadStatus::ok);
      ASSERT_EQ(file.mapped(), c.mapped);
      if (c.as_file_bytes) {
        other = file.shared();
        EXPECT_EQ(other.data(), file.data());
        EXPECT_EQ(other.mapped(), c.mapped);
        lent = other.share();
      } else {
        lent = file.share();
      }
      view = file.view();
      ASSERT_TRUE(lent);
      if (!c.ended) {
        file.clear();
        EXPECT_TRUE(file.empty());
        EXPECT_FALSE(file.share());
      }
    }
    EXPECT_TRUE(view == bytes);
    if (c.mapped) {
      change_in_child(d.path / "lent", 0);
      EXPECT_TRUE(view == bytes);
    }
    if (c.as_file_bytes) {
      EXPECT_TRUE(other.view() == bytes);
    }
    lent.reset();
    other.clear();
  }
}

// Another process writes the file in each way a writer can: the bytes stay those of the opening
// at the same address, while a reader goes on reading them, and the writer gets its way.
TEST(FileBytes, ALeaseBreakLeavesTheBytesAsOpened) {
  BytesDir d;
  if (!leases_work(d.path)) GTEST_SKIP() << "the temporary folder's file system grants no leases";
  const std::string original = patterned_bytes(5 << 20);
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE("change " + std::to_string(how));
    const fs::path p = d.path / ("file" + std::to_string(how));
    put_file(p, original);
    FileBytes bytes, second;
    ASSERT_EQ(velo::open_file_bytes(p, bytes_limits(), &bytes), ReadStatus::ok);
    ASSERT_EQ(velo::open_file_bytes(p, bytes_limits(), &second), ReadStatus::ok);  // two documents of one file
    ASSERT_TRUE(bytes.leased());
    ASSERT_TRUE(second.leased());
    const char* at = bytes.data();
    std::atomic<bool> stop{false};
    std::atomic<long> bad_reads{0}, reads{0};
    std::thread reader([&] {
      while (!stop.load()) {
        if (bytes.view() != original) ++bad_reads;
        ++reads;
      }
    });
    change_in_child(p, how);
    const long before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();  // a whole read after the change
    stop = true;
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(bytes.data(), at);
    EXPECT_TRUE(bytes.mapped());
    EXPECT_FALSE(bytes.leased());
    EXPECT_FALSE(second.leased());
    EXPECT_TRUE(bytes.view() == original);
    EXPECT_TRUE(second.view() == original);
    EXPECT_NE(file_bytes_text(p), original);
  }
}

// The lease is taken on a thread that has ended by the time the file is written (the window's
// read-ahead reads on one): the break still reaches the process, the writer goes on at once and
// the bytes stay those of the opening.
TEST(FileBytes, ALeaseTakenOnAThreadThatEndedStillHoldsTheBytes) {
  BytesDir d;
  if (!leases_work(d.path)) GTEST_SKIP() << "the temporary folder's file system grants no leases";
  const std::string original = patterned_bytes(3 << 20);
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE("change " + std::to_string(how));
    const fs::path p = d.path / ("ended" + std::to_string(how));
    put_file(p, original);
    FileBytes bytes;
    std::thread([&] { ASSERT_EQ(velo::open_file_bytes(p, bytes_limits(), &bytes), ReadStatus::ok); }).join();
    ASSERT_TRUE(bytes.leased());
    change_in_child(p, how);
    // Checked first: a mapping the kernel let go of by itself reads the truncated file and faults.
    ASSERT_FALSE(bytes.leased()) << "the break was not seen: the kernel let the writer through by itself";
    EXPECT_TRUE(bytes.view() == original);
    EXPECT_NE(file_bytes_text(p), original);
  }
}
