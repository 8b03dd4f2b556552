// The Word package's archive and its file output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "common/shell.h"
#include "common/unwritable.h"
#include "convert/docx.h"
#include "tests/convert/docx_zip_reader.h"

namespace fs = std::filesystem;

namespace {

// Counts the direct entries of a folder, whatever their kind. The iterator leaves out . and .. and
// does not enter subfolders, and it throws when the folder is missing.
std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().empty() ? 0 : 1;
  return n;
}

using testshell::slurp;

// The folder is made on construction and removed on destruction, so a failed ASSERT that returns
// early from a test still cleans up.
struct TempDir {
  fs::path path = testshell::temp_dir("velo-docx-zip");
  ~TempDir() { testshell::remove_dir(path.string()); }
};

}  // namespace

TEST(DocxZip, EntriesStoreWhatDeflateCannotShrink) {
  const velo::ZipEntry empty = velo::zip_make_entry("e", "");
  // Method 0 stores the bytes as they are, and the CRC-32 of no bytes is 0.
  EXPECT_EQ(empty.method, 0u);
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.crc, 0u);
  EXPECT_TRUE(empty.data.empty());

  const velo::ZipEntry tiny = velo::zip_make_entry("t", "ab");
  // Deflate with the fixed codes needs 3 + 8 + 8 + 7 = 26 bits here, four bytes against two, so
  // storing is shorter.
  EXPECT_EQ(tiny.method, 0u);
  EXPECT_EQ(tiny.data, "ab");
  EXPECT_EQ(tiny.crc, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>("ab"), 2)));

  const std::string text(5000, 'x');
  const velo::ZipEntry big = velo::zip_make_entry("b", text);
  // Method 8 is deflate. The stream is raw, without a zlib header, and has to inflate back to the
  // same text.
  EXPECT_EQ(big.method, 8u);
  EXPECT_LT(big.data.size(), text.size());
  EXPECT_EQ(testdocx::inflate_raw(big.data, text.size()), text);
}

TEST(DocxZip, ArchiveLayoutMatchesTheClassicFormat) {
  std::vector<velo::ZipEntry> entries;
  const std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "a/b.xml"};
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(velo::zip_make_entry(names[i], std::string(100 * i, char('a' + i))));
  // Starts at the opposite of the expected answer, so the check shows that zip_write sets it.
  bool too_large = true;
  const std::string zip = velo::zip_write(entries, &too_large);
  EXPECT_FALSE(too_large);
  ASSERT_FALSE(zip.empty());

  const std::vector<testdocx::Part> parts = testdocx::read_parts(zip);
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].name, names[i]);
    EXPECT_EQ(parts[i].data, std::string(100 * i, char('a' + i)));
    EXPECT_EQ(parts[i].time, 0u);
    // In DOS form 0x21 is month 1 shifted left by 5 plus day 1 with year bits 0, which is 1
    // January 1980.
    EXPECT_EQ(parts[i].date, 0x21u);
    EXPECT_EQ(parts[i].offset, entries[i].offset);
  }
  // End record: 3 entries, the directory right after the last entry's data.
  const std::size_t end = zip.size() - 22;
  // The end record is 22 bytes long only when no archive comment follows it, so a signature at
  // this place also shows that there is none.
  ASSERT_EQ(testdocx::le(zip, end, 4), 0x06054B50u);
  EXPECT_EQ(testdocx::le(zip, end + 8, 2), 3u);
  EXPECT_EQ(testdocx::le(zip, end + 10, 2), 3u);
  const std::uint32_t dir = testdocx::le(zip, end + 16, 4);
  EXPECT_EQ(testdocx::le(zip, end + 12, 4), end - dir);
  std::size_t at = dir;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(testdocx::le(zip, at, 4), 0x02014B50u);
    EXPECT_EQ(testdocx::le(zip, at + 12, 2), 0u);
    EXPECT_EQ(testdocx::le(zip, at + 14, 2), 0x21u);
    EXPECT_EQ(testdocx::le(zip, at + 42, 4), entries[i].offset);
    const std::uint32_t nlen = testdocx::le(zip, at + 28, 2);
    EXPECT_EQ(zip.substr(at + 46, nlen), names[i]);
    // A directory header is 46 bytes plus the name. Extra fields or entry comments are not stepped
    // over, so either would break the next signature check or the final position.
    at += 46 + nlen;
  }
  EXPECT_EQ(at, end);

  if (testshell::tool_exists("unzip")) {
    TempDir d;
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // unzip reads it.
    std::ofstream(d.path / "a.zip", std::ios::binary) << zip;
    int status = -1;
    testshell::capture("unzip -tq '" + (d.path / "a.zip").string() + "'", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST(DocxZip, AnEntryBeyondTheFormatsLimitIsRefused) {
  std::vector<velo::ZipEntry> entries(1);
  entries[0].name = "x";
  // Only the declared size is huge, and no data is allocated. The number still fits in 32 bits,
  // but a 30-byte local header and the one-byte name would bring it to 4294967312, past
  // 4294967295.
  entries[0].size = 4294967281u;  // 2^32 - 15
  bool too_large = false;
  EXPECT_TRUE(velo::zip_write(entries, &too_large).empty());
  EXPECT_TRUE(too_large);
}

// A Word file over one the user may not write is refused with the writers' sentence.
TEST(DocxZip, WriteFileRefusesWhatTheUserMayNotWrite) {
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    TempDir d;
    const testshell::UnwritableFile target(d.path.string(), c.kind, "out.docx", "theirs");
    if (target.path.empty()) continue;
    velo::DocxStats stats;
    EXPECT_FALSE(velo::write_file("new bytes", target.path, &stats));
    EXPECT_EQ(stats.error, testshell::unwritable_sentence(c.kind, "out.docx"));
    EXPECT_TRUE(target.unchanged("theirs"));
  }
}

TEST(DocxZip, WriteFileReplacesTheTargetOrLeavesItAsItWas) {
  TempDir d;
  const fs::path out = d.path / "out.docx";
  std::ofstream(out, std::ios::binary) << "old bytes";
  velo::DocxStats stats;
  ASSERT_TRUE(velo::write_file("new bytes", out.string(), &stats));
  EXPECT_EQ(slurp(out), "new bytes");
  EXPECT_TRUE(stats.error.empty());

  // A folder that does not exist: the file cannot be made.
  const std::string missing = (d.path / "missing" / "x.docx").string();
  EXPECT_FALSE(velo::write_file("x", missing, &stats));
  EXPECT_EQ(stats.error, "cannot write " + missing);

  // Non-ASCII names are used as they are.
  const std::string accented = (d.path / "\xC3\xA9t\xC3\xA9.docx").string();
  ASSERT_TRUE(velo::write_file("e", accented, nullptr));
  EXPECT_EQ(slurp(accented), "e");

  // A write that stops part-way (the file size limit) keeps the old file and leaves no
  // temporary file beside it.
  stats.error.clear();
  struct sigaction ignore {}, previous {};
  // SIGXFSZ ends the process by default. When it is ignored, a write past the limit fails with
  // EFBIG instead, and write_file can report it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = velo::write_file(std::string(4096, 'z'), out.string(), &stats);
  // Limit and signal action hold for the whole process, so they are put back before the checks,
  // whose own output could go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(stats.error, "the file could not be written completely");
  EXPECT_EQ(slurp(out), "new bytes");
  // The two are out.docx and the accented file.
  EXPECT_EQ(files_in(d.path), 2u);
}
