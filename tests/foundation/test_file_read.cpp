// Reading a file that may be anything: each kind of path gives its status without blocking, and
// the bound holds whether the file states its size or not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/shell.h"
#include "foundation/file_read.h"

namespace fs = std::filesystem;
using velo::OverBound;
using velo::ReadStatus;

namespace {

struct ReadDir {
  fs::path path = testshell::temp_dir("velo-file-read");
  ~ReadDir() { testshell::remove_dir(path.string()); }
};

void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(FileRead, EachKindOfPathGivesItsStatus) {
  ReadDir d;
  write_bytes(d.path / "ten", "0123456789");
  write_bytes(d.path / "empty", "");
  fs::create_directory(d.path / "folder");
  ASSERT_EQ(::mkfifo((d.path / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  fs::create_symlink(d.path / "ten", d.path / "link");
  struct Case {
    const char* name;
    velo::ReadLimits limits;
    ReadStatus status;
    std::string bytes;
    int error;
  } cases[] = {
      {"ten", {10}, ReadStatus::ok, "0123456789", 0},
      {"empty", {10}, ReadStatus::ok, "", 0},
      {"ten", {9}, ReadStatus::too_big, "", EFBIG},
      {"ten", {4, true, OverBound::keep_prefix}, ReadStatus::too_big, "0123", EFBIG},
      {"missing", {10}, ReadStatus::missing, "", ENOENT},
      {"ten/below", {10}, ReadStatus::missing, "", ENOTDIR},
      {"folder", {10}, ReadStatus::not_regular, "", EISDIR},
      {"fifo", {10}, ReadStatus::not_regular, "", EINVAL},
      {"link", {10}, ReadStatus::ok, "0123456789", 0},
      {"link", {10, false}, ReadStatus::failed, "", ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limits.max_bytes));
    std::string out = "left over";
    int error = -1;
    EXPECT_EQ(velo::read_regular_file(d.path / c.name, c.limits, &out, &error), c.status);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(error, c.error);
  }
}

TEST(FileRead, FilesThatStateNoSizeAreReadToTheirEndWithinTheBound) {
  std::string whole, part;
  ASSERT_EQ(velo::read_regular_file("/proc/self/status", {1 << 20}, &whole), ReadStatus::ok);
  EXPECT_NE(whole.find("VmRSS"), std::string::npos);
  EXPECT_EQ(velo::read_regular_file("/proc/self/status", {16}, &part), ReadStatus::too_big);
  EXPECT_TRUE(part.empty());
  EXPECT_EQ(velo::read_regular_file("/proc/self/status", {16, true, OverBound::keep_prefix}, &part),
            ReadStatus::too_big);
  EXPECT_EQ(part, whole.substr(0, 16));
}

TEST(FileRead, TheStatusGivenIsTheOpenedFiles) {
  ReadDir d;
  write_bytes(d.path / "a", "abc");
  struct stat seen {}, named {};
  std::string out;
  ASSERT_EQ(velo::read_regular_file(d.path / "a", {3}, &out, nullptr, &seen), ReadStatus::ok);
  ASSERT_EQ(::stat((d.path / "a").c_str(), &named), 0);
  EXPECT_EQ(seen.st_ino, named.st_ino);
  EXPECT_EQ(seen.st_size, 3);
}
