// The Word package written into its file as the body arrives, against the package built whole,
// and what a long export holds while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "convert/docx.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/doc.h"
#include "tests/convert/docx_zip_reader.h"

namespace fs = std::filesystem;

namespace {

using testshell::slurp;

struct StreamDir {
  fs::path path = testshell::temp_dir("velo-docx-stream");
  ~StreamDir() { testshell::remove_dir(path.string()); }
};

// Paragraphs of words drawn from a fixed sequence, with markup, escapes and multi-byte text,
// so that deflate has real work; about `bytes` long.
std::string body_paragraphs(std::size_t bytes) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "&amp;", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                                       "delta", "epsilon", "&lt;x&gt;", "zeta", "eta", "theta", "0123", "iota"};
  std::string out;
  std::uint32_t seed = 12345;
  while (out.size() < bytes) {
    out += "<w:p><w:r><w:rPr><w:sz w:val=\"" + std::to_string(16 + seed % 9) + "\"/></w:rPr><w:t xml:space=\"preserve\">";
    for (int w = 0; w < 12; ++w) {
      seed = seed * 1103515245u + 12345u;
      out += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
      out += ' ';
    }
    out += "</w:t></w:r></w:p>";
  }
  return out;
}

velo::DocxWriter writer_with_body(const std::string& body) {
  velo::DocxWriter w;
  w.body = body;
  w.title = velo::xml_escape("Streams & packages");
  w.pageWidth = 595.3;
  w.pageHeight = 841.9;
  w.stats.pages = 7;
  w.stats.words = 1234567;
  w.stats.paragraphs = 89;
  return w;
}

// Streams `body` in pieces of `piece` bytes into a new file (or nowhere) and returns the file.
std::string streamed_package(const fs::path& file, const std::string& body, std::size_t piece, std::size_t holdLimit,
                     velo::DocxWriter& w, bool toFile, std::size_t* heldPeak = nullptr) {
  const int fd = toFile ? ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (toFile && fd < 0) return "<cannot open>";
  bool ok = true;
  {
    velo::DocxPackageStream stream(fd, holdLimit);
    for (std::size_t at = 0; at < body.size() && ok; at += piece) ok = stream.append(body.substr(at, piece));
    ok = ok && stream.finish(w);
    if (heldPeak) *heldPeak = stream.heldPeak();
  }
  if (fd >= 0) ::close(fd);
  if (!ok) return "<failed: " + w.stats.error + ">";
  return toFile ? slurp(file) : std::string();
}

}  // namespace

// Whether the body is held whole or deflated into the file from its first piece, the archive has
// the bytes of the package built in memory, and counting alone gives its size.
TEST(DocxStream, TheStreamedPackageIsTheBuiltOneToTheByte) {
  struct Case {
    const char* what;
    std::size_t bodyBytes;
    std::size_t piece;
    std::size_t holdLimit;
  };
  const Case cases[] = {
      {"no body, held", 0, 1, velo::DocxPackageStream::kHoldLimit},
      {"no body, deflated from the start", 0, 1, 0},
      {"one paragraph, held", 200, 64, velo::DocxPackageStream::kHoldLimit},
      {"one paragraph, deflated", 200, 7, 0},
      {"3 MB, held whole", 3 << 20, 8192, std::size_t(8) << 20},
      {"3 MB, past the limit mid-way", 3 << 20, 8192, velo::DocxPackageStream::kHoldLimit},
      {"3 MB, odd pieces, deflated", 3 << 20, 100003, 1000},
  };
  StreamDir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = body_paragraphs(c.bodyBytes);
    velo::DocxWriter built = writer_with_body(body);
    const std::string want = velo::docx_build_package(built);
    ASSERT_FALSE(want.empty());

    velo::DocxWriter w = writer_with_body("");
    const std::string got = streamed_package(d.path / "s.docx", body, c.piece, c.holdLimit, w, true);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(w.stats.bytes, std::int64_t(want.size()));

    velo::DocxWriter counted = writer_with_body("");
    EXPECT_EQ(streamed_package(d.path / "unused", body, c.piece, c.holdLimit, counted, false), "");
    EXPECT_EQ(counted.stats.bytes, std::int64_t(want.size()));
  }
  EXPECT_FALSE(fs::exists(d.path / "unused"));
}

// A title longer than the room kept for the parts before the body moves the body the other way.
TEST(DocxStream, ALongTitleMovesTheBodyTowardsTheEnd) {
  StreamDir d;
  const std::string body = body_paragraphs(4 << 20);  // deflated, several of the pieces it moves by
  std::string title;
  for (int i = 0; title.size() < 40000; ++i) title += std::to_string(i * 7919 % 100003) + " ";
  velo::DocxWriter built = writer_with_body(body);
  built.title = title;
  const std::string want = velo::docx_build_package(built);
  velo::DocxWriter w = writer_with_body("");
  w.title = title;
  EXPECT_TRUE(streamed_package(d.path / "t.docx", body, 4096, 0, w, true) == want);
  if (testshell::tool_exists("unzip")) {
    int status = -1;
    testshell::capture("unzip -tq '" + (d.path / "t.docx").string() + "'", &status);
    EXPECT_EQ(status, 0);
  }
}

// What the stream holds does not grow with the body: 24 MB of it pass through about the hold
// limit, where the package built whole holds the body twice over.
TEST(DocxStream, WhatIsHeldStaysNearTheLimitWhateverTheBodysLength) {
  StreamDir d;
  std::size_t peaks[2] = {0, 0};
  const std::size_t lengths[2] = {std::size_t(3) << 20, std::size_t(24) << 20};
  for (int i = 0; i < 2; ++i) {
    const std::string body = body_paragraphs(lengths[i]);
    velo::DocxWriter w = writer_with_body("");
    ASSERT_EQ(streamed_package(d.path / "h.docx", body, 16384, velo::DocxPackageStream::kHoldLimit, w, true, &peaks[i]).rfind(
                  "PK", 0),
              0u);
    const std::vector<testdocx::Part> parts = testdocx::read_parts(slurp(d.path / "h.docx"));
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[6].data.size(), velo::docx_main_document_head().size() + body.size() +
                                        velo::docx_main_document_tail(w, false).size());
  }
  EXPECT_LE(peaks[1], 3 * velo::DocxPackageStream::kHoldLimit);
  EXPECT_LE(peaks[1], peaks[0] + (64u << 10));
}

// The streamed file goes through the same atomic replacement as every other write: a file with
// another name is written in place so both names see it, and a filler that fails leaves the old
// file and nothing beside it.
TEST(DocxStream, AStreamedWriteReplacesInPlaceOrLeavesTheFileAsItWas) {
  StreamDir d;
  const fs::path out = d.path / "out.docx", other = d.path / "other.docx";
  std::ofstream(out, std::ios::binary) << "old bytes";
  fs::create_hard_link(out, other);
  const std::string body = body_paragraphs(2 << 20);
  velo::DocxWriter built = writer_with_body(body);
  const std::string want = velo::docx_build_package(built);
  velo::DocxWriter w = writer_with_body("");
  velo::DocxStats stats;
  ASSERT_TRUE(velo::write_file_by(
      [&](int fd) {
        velo::DocxPackageStream stream(fd, 4096);
        for (std::size_t at = 0; at < body.size(); at += 65536)
          if (!stream.append(body.substr(at, 65536))) return false;
        return stream.finish(w);
      },
      out.string(), &stats))
      << stats.error;
  EXPECT_TRUE(slurp(out) == want);
  EXPECT_TRUE(slurp(other) == want);

  // A package too large for the format, named by the filler, is the error the user reads.
  std::ofstream(out, std::ios::binary) << "kept";
  velo::DocxStats refused;
  EXPECT_FALSE(velo::write_file_by(
      [&](int fd) {
        const char half[] = "partial";
        if (::write(fd, half, sizeof half) < 0) return false;
        refused.error = velo::kDocxTooLarge;
        return false;
      },
      out.string(), &refused));
  EXPECT_EQ(refused.error, velo::kDocxTooLarge);
  EXPECT_EQ(slurp(out), "kept");
  EXPECT_EQ(slurp(other), "kept");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(d.path)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

namespace {

// `pages` pages of 70 lines of text each, every line its own paragraph.
std::unique_ptr<velo::Document> long_document(int pages) {
  const std::string helv = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  std::vector<std::string> resources(std::size_t(pages), helv), contents;
  for (int p = 0; p < pages; ++p) {
    std::string c;
    for (int l = 0; l < 70; ++l) {
      c += "BT /F1 " + std::to_string(6 + (l % 3) * 2) + " Tf 40 " + std::to_string(760 - l * 10) + " Td (Page " +
           std::to_string(p + 1) + " line " + std::to_string(l) +
           " holds words enough to fill a line of the page for the export) Tj ET\n";
    }
    contents.push_back(c);
  }
  return velo::Document::initWithData(testpdf::pages_pdf(resources, contents), "", nullptr);
}

velo::DocxResult export_all(velo::Document& doc, const std::string& out) {
  std::optional<velo::DocxResult> result;
  doc.exportDocxToURL(out, {0, 0}, false, nullptr, [&](const velo::DocxResult& r) { result = r; });
  doc.joinWorkers();  // the job has posted its result before it returns
  veloui::main_thread_queue().drain();
  return result.value_or(velo::DocxResult{});
}

}  // namespace

// An export of a long document holds about a page and the hold limit, not its output; and the
// pages it parsed only for itself are unparsed again, while a page the user had open stays.
TEST(DocxStream, ALongExportHoldsAPageAndKeepsOnlyThePagesItFound) {
  StreamDir d;
  auto doc = long_document(400);
  ASSERT_TRUE(doc);
  std::size_t parsed_before = 0;
  {
    std::lock_guard lock(doc->mutex());
    std::string error;
    ASSERT_TRUE(doc->engineDocument()->parse_page(doc->engineDocument()->model.page_order[2], &error)) << error;
    parsed_before = doc->engineDocument()->parsed_page_count();
  }
  const std::string out = (d.path / "long.docx").string();
  const velo::DocxResult r = export_all(*doc, out);
  ASSERT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(r.pages, 400);
  EXPECT_GT(r.paragraphs, 400);
  EXPECT_EQ(r.bytes, std::int64_t(fs::file_size(out)));
  const std::vector<testdocx::Part> parts = testdocx::read_parts(slurp(out));
  ASSERT_EQ(parts.size(), 7u);
  const std::string& body = parts[6].data;
  EXPECT_NE(body.find("Page 400 line 69 holds"), std::string::npos);
  // The body is several times what the export held at its most.
  EXPECT_GT(body.size(), 4 * std::size_t(r.heldPeak));
  EXPECT_LE(r.heldPeak, std::int64_t(3 * velo::DocxPackageStream::kHoldLimit));
  {
    std::lock_guard lock(doc->mutex());
    pdfm::Doc* engine = doc->engineDocument();
    EXPECT_EQ(engine->parsed_page_count(), parsed_before);
    EXPECT_TRUE(engine->page(engine->model.page_order[2]).parsed);
  }
  if (testshell::tool_exists("unzip")) {
    int status = -1;
    testshell::capture("unzip -tq '" + out + "'", &status);
    EXPECT_EQ(status, 0);
  }
}
