// A document opened from its file: a large file is mapped, and another process writing,
// truncating or rewriting the file while the document is open changes nothing the document
// shows or saves; closed, it lets the file go once its model is freed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"

namespace {

// Three text pages whose second page's content carries `padding` bytes of comment lines: the
// file is large enough to be mapped, and drawing page 2 reads across the whole of it.
std::string padded_pages(std::size_t padding) {
  std::vector<std::string> res, content;
  for (int p = 0; p < 3; ++p) {
    res.push_back(doctest_pdf::kHelvRes);
    std::string c = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + " of the file) Tj ET\n";
    if (p == 1) {
      for (std::size_t i = 0; c.size() < padding; ++i) c += "% comment line " + std::to_string(i) + " ........................\n";
      c += "BT /F1 24 Tf 72 600 Td (after the padding) Tj ET\n";
    }
    content.push_back(c);
  }
  return doctest_pdf::pages_pdf(res, content);
}

std::unique_ptr<velo::Document> open_file(const std::string& path) {
  velo::FileBytes bytes;
  EXPECT_TRUE(velo::Document::readDocumentFile(path, &bytes));
  velo::Error e;
  auto doc = velo::Document::initWithData(std::move(bytes), "", &e);
  EXPECT_TRUE(doc) << e.message << " " << e.hint;
  return doc;
}

// The nice values of this process's threads named `name`, read from the system's task list.
std::vector<int> nice_of_threads_named(const std::string& name) {
  std::vector<int> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen != name) continue;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string())));
    if (errno == 0) out.push_back(nice);
  }
  return out;
}

const velo::FileBytes& bytes_of(velo::Document& doc) { return doc.engineDocument()->bytes; }

// Another process writes into the file, truncates it and writes it again; returns once it has
// ended (its opening is held back until the document let the file go).
void rewrite_in_child(const std::string& path) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char junk[] = "%PDF-1.7\n% not the file that was opened\n";
    const int fd = ::open(path.c_str(), O_RDWR);
    const bool ok = fd >= 0 && ::pwrite(fd, junk, sizeof junk - 1, 0) == ssize_t(sizeof junk - 1) &&
                    ::ftruncate(fd, 4096) == 0 && ::pwrite(fd, junk, sizeof junk - 1, 100) == ssize_t(sizeof junk - 1);
    ::_exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string qpdf_check(const std::string& dir, const std::string& name, const std::string& bytes, int* status) {
  const std::string path = dir + "/" + name;
  testshell::spit(path, bytes);
  return testshell::capture("qpdf --check '" + path + "' 2>&1", status);
}

// Whether the folder's file system grants read leases (some do not: the bytes are then read).
bool leases_work(const std::string& dir) {
  testshell::spit(dir + "/probe", "probe");
  const int fd = ::open((dir + "/probe").c_str(), O_RDONLY);
  const bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

TEST(DocumentFile, ALargeFileIsMappedAndASmallOneRead) {
  const std::string dir = testshell::temp_dir("velo-doc-file");
  if (!leases_work(dir)) {
    testshell::remove_dir(dir);
    GTEST_SKIP() << "the temporary folder's file system grants no leases";
  }
  const std::string large = padded_pages(3 << 20), small = doctest_pdf::text_pages(1, 4);
  testshell::spit(dir + "/large.pdf", large);
  testshell::spit(dir + "/small.pdf", small);
  auto big = open_file(dir + "/large.pdf");
  auto little = open_file(dir + "/small.pdf");
  ASSERT_TRUE(big && little);
  EXPECT_TRUE(bytes_of(*big).leased());
  EXPECT_FALSE(bytes_of(*little).mapped());
  EXPECT_TRUE(bytes_of(*big) == large);
  EXPECT_TRUE(bytes_of(*little) == small);
  velo::FileBytes none;
  EXPECT_FALSE(velo::Document::readDocumentFile(dir + "/missing.pdf", &none));
  EXPECT_FALSE(velo::Document::readDocumentFile(dir, &none));
  testshell::remove_dir(dir);
}

TEST(DocumentFile, AnotherProcessRewritingTheFileChangesNothingShownOrSaved) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string dir = testshell::temp_dir("velo-doc-file");
  if (!leases_work(dir)) {
    testshell::remove_dir(dir);
    GTEST_SKIP() << "the temporary folder's file system grants no leases";
  }
  const std::string original = padded_pages(3 << 20);
  const std::string path = dir + "/book.pdf";
  testshell::spit(path, original);
  auto doc = open_file(path);
  auto reference = doctest_pdf::open_bytes(original);  // the same bytes, owned
  ASSERT_TRUE(doc && reference);
  ASSERT_TRUE(bytes_of(*doc).leased());
  const auto first_before = doc->renderPagePNG(0, 36);
  ASSERT_TRUE(first_before);

  rewrite_in_child(path);
  EXPECT_NE(testshell::slurp(path), original);  // the writer had its way
  EXPECT_FALSE(bytes_of(*doc).leased());
  EXPECT_TRUE(bytes_of(*doc) == original);

  // Page 1 as before, page 2 (read for the first time, across the whole file) as the owned copy draws it.
  EXPECT_TRUE(doc->renderPagePNG(0, 36) == first_before);
  const auto second = doc->renderPagePNG(1, 36);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second == reference->renderPagePNG(1, 36));

  ASSERT_TRUE(doc->rotatePages({2}, 90));
  velo::Error e;
  const auto incremental = doc->save(&e);
  ASSERT_TRUE(incremental) << e.message;
  ASSERT_GT(incremental->size(), original.size());
  EXPECT_EQ(incremental->compare(0, original.size(), original), 0);  // the update follows the file as opened
  int status = -1;
  const std::string said = qpdf_check(dir, "incremental.pdf", *incremental, &status);
  EXPECT_EQ(status, 0) << said;
  const auto full = doc->assembleRebuilt(&e);
  ASSERT_TRUE(full) << e.message;
  const std::string full_said = qpdf_check(dir, "full.pdf", *full, &status);
  EXPECT_EQ(status, 0) << full_said;
  EXPECT_EQ(testshell::capture("qpdf --show-npages '" + dir + "/full.pdf'"), "3\n");
  testshell::remove_dir(dir);
}

namespace {

// How much of the mapping that starts at `address` is resident in this process, in kB (smaps).
long mapped_resident_kb(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    const std::size_t dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && line.find(':') > line.find(' ')) {
      std::uintptr_t from = 0, to = 0;
      inside = std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && start >= from && start < to;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

}  // namespace

// The fonts report reads every page's font dictionaries once, across the whole file: it leaves
// none of the mapped file resident behind it, and reads the same report as the whole-file one.
TEST(DocumentFile, TheFontsReportLeavesNoneOfTheMappedFileResident) {
  const std::string dir = testshell::temp_dir("velo-doc-file");
  if (!leases_work(dir)) {
    testshell::remove_dir(dir);
    GTEST_SKIP() << "the temporary folder's file system grants no leases";
  }
  testshell::spit(dir + "/large.pdf", padded_pages(3 << 20));
  auto doc = open_file(dir + "/large.pdf");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(bytes_of(*doc).leased());
  ASSERT_TRUE(doc->pageImage(1, 1.0));  // page 2's content runs across the whole file
  EXPECT_GT(mapped_resident_kb(bytes_of(*doc).data()), 0);
  const std::atomic<bool> go{false};
  const std::optional<std::string> report = doc->fontsJSONPageByPage(go, nullptr);
  EXPECT_EQ(mapped_resident_kb(bytes_of(*doc).data()), 0);
  EXPECT_EQ(report, doc->fontsJSON());
  doc.reset();
  testshell::remove_dir(dir);
}

namespace {

// The mappings of `path` in this process (/proc/self/maps names the file in each).
int mappings_of(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++n;
  }
  return n;
}

}  // namespace

// Closing hands the model, and the scene with it, to a thread of its own: documents closed at
// once from several threads, each with a page drawn and some with their scenes, all let their
// files go once the models are freed, and the same files open again as they were.
TEST(DocumentFile, ClosedDocumentsLetTheirFilesGoOnceTheirModelsAreFreed) {
  // Ended on every way out of the test: the other tests free at their closings.
  struct Apart {
    Apart() { velo::Document::freeModelsApart(); }
    ~Apart() { velo::Document::endFreeingModelsApart(); }
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;
  };
  std::optional<Apart> apart(std::in_place);
  // There before the first close: a thread made at a close would take the closing thread's core.
  EXPECT_EQ(nice_of_threads_named("velo-retire").size(), 1u);
  const std::string dir = testshell::temp_dir("velo-doc-file");
  const std::string large = padded_pages(3 << 20);
  constexpr int kFiles = 4;
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<velo::Document>> docs;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(dir + "/large-" + std::to_string(i) + ".pdf");
    testshell::spit(paths.back(), large);
    docs.push_back(open_file(paths.back()));
    ASSERT_TRUE(docs.back());
    if (!bytes_of(*docs.back()).mapped()) GTEST_SKIP() << "the file was read, not mapped";
    ASSERT_TRUE(docs.back()->pageImage(1, 1.0));
    // Half with their scenes made, which go with their models.
    if (i % 2) {
      ASSERT_TRUE(docs.back()->ensureScene() && docs.back()->scene);
    }
    EXPECT_EQ(mappings_of(paths.back()), 1) << paths.back();
  }
  std::vector<std::thread> closers;
  for (int i = 1; i < kFiles; ++i) closers.emplace_back([&docs, i] { docs[static_cast<size_t>(i)].reset(); });
  docs[0].reset();
  for (std::thread& t : closers) t.join();
  velo::Document::finishRetiredModels();
  // The thread that freed them, waiting for the next, gives the processor way to the window's.
  errno = 0;
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && ours < 10) {
    EXPECT_EQ(nice_of_threads_named("velo-retire"), std::vector<int>{10}) << "ours " << ours;
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(mappings_of(path), 0) << path;
    auto again = open_file(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(bytes_of(*again) == large);
    EXPECT_EQ(again->pageCount(), 3u);
  }
  // The thread ended, what is closed is freed at once: the file is let go at the closing.
  apart.reset();
  auto last = open_file(paths[0]);
  ASSERT_TRUE(last);
  EXPECT_EQ(mappings_of(paths[0]), 1);
  last.reset();
  EXPECT_EQ(mappings_of(paths[0]), 0);
  testshell::remove_dir(dir);
}
