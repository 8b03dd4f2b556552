// Opening a document to be drawn unpacks its large object streams into plain objects: every
// object must read as it does from the file itself, and the rewrite must be a sound PDF to an
// independent reader.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"
#include "pdf/model/objstm_unpack.h"

namespace {

namespace fs = std::filesystem;

// Every object of the file as QPDF reads it from the file's own bytes, keyed by number.
std::map<QPDFObjGen, std::string> objects_of(QPDF& q, size_t limit) {
  std::map<QPDFObjGen, std::string> out;
  for (const auto& [og, entry] : q.getXRefTable()) {
    if (out.size() >= limit) break;
    try {
      QPDFObjectHandle h = q.getObject(og);
      out[og] = h.isStream() ? h.getDict().unparseResolved() : h.unparseResolved();
    } catch (const std::exception& e) {
      out[og] = std::string("threw: ") + e.what();
    }
  }
  return out;
}

// A repair writes the file anew with a second /ID element made from the clock: two repairs
// a second apart differ there alone.
std::string without_fresh_id(const std::string& text) {
  static const std::regex id(R"((/ID \[ ?<[0-9a-fA-F]*> ?<)[0-9a-fA-F]*(> ?\]))");
  return std::regex_replace(text, id, "$1$2");
}

std::map<QPDFObjGen, std::string> without_fresh_ids(std::map<QPDFObjGen, std::string> objects) {
  for (auto& [og, text] : objects) text = without_fresh_id(text);
  return objects;
}

std::unique_ptr<QPDF> plain_qpdf(const std::string& bytes) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->processMemoryFile("plain", bytes.data(), bytes.size());
  return q;
}

struct Unpacked {
  bool opened = false;
  bool unpacked = false;
  std::string message;
  std::map<QPDFObjGen, std::string> objects;
  std::string bytes;
};

Unpacked open_unpacked(const std::string& bytes, size_t min_objects, size_t limit = SIZE_MAX) {
  pdfm::Doc doc;
  doc.unpack_stream_objects = min_objects;
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  Unpacked out;
  out.opened = r.ok;
  out.message = r.message;
  if (!r.ok) return out;
  out.unpacked = doc.model.streams_unpacked;
  out.bytes = std::string(doc.read_bytes());
  out.objects = objects_of(*doc.qpdf, limit);
  return out;
}

// qpdf --check over the bytes: its exit status and whether it warned.
bool qpdf_checks_clean(const std::string& bytes, std::string* report) {
  const std::string dir = testshell::temp_dir("velo-objstm");
  if (dir.empty()) {
    *report = "no temporary folder";
    return false;
  }
  const std::string path = dir + "/unpacked.pdf";
  testshell::spit(path, bytes);
  int status = -1;
  *report = testshell::capture("qpdf --check " + testshell::q(path) + " 2>&1", &status);
  testshell::remove_dir(dir);
  return status == 0 && report->find("WARNING") == std::string::npos;
}

bool have_qpdf() { return testshell::tool_exists("qpdf"); }

TEST(ObjstmUnpack, ObjectsReadAsFromTheFile) {
  struct Case {
    const char* fixture;
    const char* why;
  };
  const Case cases[] = {
      {"objstm_links.pdf",
       "an update replaces packed object 13 by a plain one; the offset table names object 18 twice and the stream "
       "itself once"},
      {"objstm_stream_word.pdf", "a string and a comment hold \"stream\" and \"endobj\", which are no keywords there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + ": " + c.why);
    const std::string bytes = velotest::read_bytes(velotest::fixture_path(c.fixture));
    const Unpacked u = open_unpacked(bytes, 1);
    ASSERT_TRUE(u.opened) << u.message;
    EXPECT_TRUE(u.unpacked);
    auto q = plain_qpdf(bytes);
    EXPECT_EQ(objects_of(*q, SIZE_MAX), u.objects);
    if (have_qpdf()) {
      std::string report;
      EXPECT_TRUE(qpdf_checks_clean(u.bytes, &report)) << report;
    }
  }
  // The later of two pairs naming one object is the one read; the update's object wins.
  const Unpacked u = open_unpacked(velotest::read_bytes(velotest::fixture_path("objstm_links.pdf")), 1);
  ASSERT_TRUE(u.opened);
  EXPECT_NE(u.objects.at(QPDFObjGen(18, 0)).find("/N 7 0 R"), std::string::npos) << u.objects.at(QPDFObjGen(18, 0));
  EXPECT_NE(u.objects.at(QPDFObjGen(13, 0)).find("/AP"), std::string::npos) << u.objects.at(QPDFObjGen(13, 0));
}

TEST(ObjstmUnpack, LeftPackedWhenItWouldReadDifferently) {
  struct Case {
    const char* fixture;
    size_t min_objects;
    const char* why;
  };
  const Case cases[] = {
      {"objstm_links.pdf", 100, "a stream below the size unpacked"},
      {"objstm_keyword.pdf", 1, "a stray \"endobj\" after a packed object would end it early written plainly"},
      {"objstm_cut_token.pdf", 1, "an offset inside another object's number would cut that number"},
      {"objstm_bad_header.pdf", 1, "an offset table shorter than /N"},
      {"objstm_encrypted.pdf", 1, "strings of an encrypted file are encrypted only outside object streams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + ": " + c.why);
    const std::string bytes = velotest::read_bytes(velotest::fixture_path(c.fixture));
    auto q = plain_qpdf(bytes);
    EXPECT_EQ(pdfm::unpack_object_streams(*q, bytes, pdfm::XrefTable(q->getXRefTable()), c.min_objects), "");
    // Opening goes on as without unpacking.
    const Unpacked u = open_unpacked(bytes, c.min_objects);
    pdfm::Doc plain;
    pdfm::OpenResult r;
    plain.open(&r, bytes, "");
    EXPECT_EQ(r.ok, u.opened);
    EXPECT_EQ(r.message, u.message);
    if (r.ok && u.opened) {
      EXPECT_EQ(plain.bytes.str(), u.bytes);
      EXPECT_EQ(objects_of(*plain.qpdf, SIZE_MAX), u.objects);
    }
  }
}

TEST(ObjstmUnpack, WorthItOnlyWhereQpdfWouldHoldMoreThanTheCopy) {
  // Unpacking holds the file twice: a large file with a modest stream is left packed.
  std::map<QPDFObjGen, QPDFXRefEntry> entries;
  entries[QPDFObjGen(1, 0)] = QPDFXRefEntry(1, 15, 0);
  for (int i = 0; i < 3000; ++i) entries[QPDFObjGen(10 + i, 0)] = QPDFXRefEntry(2, 5, i);
  const pdfm::XrefTable table(entries);
  EXPECT_TRUE(pdfm::worth_unpacking(table, size_t{1} << 20, 2048));
  EXPECT_TRUE(pdfm::worth_unpacking(table, size_t{3000} * 4096, 2048));
  EXPECT_FALSE(pdfm::worth_unpacking(table, size_t{64} << 20, 2048));
  EXPECT_FALSE(pdfm::worth_unpacking(table, size_t{1} << 20, 3001));
  EXPECT_FALSE(pdfm::worth_unpacking(pdfm::XrefTable(), 1000, 1));
}

TEST(ObjstmUnpack, PageTreeRepairedFromTheFileItself) {
  // Repairs read the file's own bytes: a tree that needs them is opened again without
  // unpacking, and comes out as from a plain opening.
  const std::string bytes = velotest::read_bytes(velotest::fixture_path("objstm_broken_tree.pdf"));
  auto q = plain_qpdf(bytes);
  EXPECT_NE(pdfm::unpack_object_streams(*q, bytes, pdfm::XrefTable(q->getXRefTable()), 1), "");
  pdfm::Doc unpacked;
  unpacked.unpack_stream_objects = 1;
  pdfm::OpenResult r;
  unpacked.open(&r, bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(unpacked.model.streams_unpacked);
  EXPECT_EQ(unpacked.unpack_stream_objects, 1u);
  pdfm::Doc plain;
  plain.open(&r, bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(plain.model.repairs.empty());
  EXPECT_EQ(unpacked.model.repairs, plain.model.repairs);
  EXPECT_EQ(unpacked.live_page_count(), plain.live_page_count());
  EXPECT_EQ(without_fresh_id(unpacked.bytes.str()), without_fresh_id(plain.bytes.str()));
  EXPECT_EQ(without_fresh_ids(objects_of(*unpacked.qpdf, SIZE_MAX)), without_fresh_ids(objects_of(*plain.qpdf, SIZE_MAX)));
}

TEST(ObjstmUnpack, CorpusObjectsReadAsFromTheFile) {
  VELO_REQUIRE_CORPUS();
  // Every file of the corpus whose object streams are unpacked: each object (the first
  // thousands of a large file) reads the same, and qpdf finds the rewrite sound when it finds
  // the file so.
  constexpr size_t kObjectsCompared = 3000;
  int unpacked = 0;
  const bool check = have_qpdf();
  for (const char* sub : {"pdfjs", "qpdf"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(sub), ec)) {
      if (e.path().extension() != ".pdf") continue;
      const std::string bytes = velotest::read_bytes(e.path().string());
      if (bytes.find("/ObjStm") == std::string::npos) continue;
      SCOPED_TRACE(e.path().filename().string());
      const Unpacked u = open_unpacked(bytes, 1, kObjectsCompared);
      if (!u.unpacked) continue;
      ++unpacked;
      std::unique_ptr<QPDF> q;
      try {
        q = plain_qpdf(bytes);
      } catch (const std::exception& ex) {
        ADD_FAILURE() << "the file opened unpacked but not plainly: " << ex.what();
        continue;
      }
      EXPECT_EQ(objects_of(*q, kObjectsCompared), u.objects);
      std::string report;
      if (check && qpdf_checks_clean(bytes, &report)) {
        EXPECT_TRUE(qpdf_checks_clean(u.bytes, &report)) << report;
      }
    }
  }
  if (unpacked == 0) GTEST_SKIP() << "no corpus file has an object stream that unpacks";
}

}  // namespace
