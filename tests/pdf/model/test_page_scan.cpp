// Opening reads long page dictionaries from the file's bytes instead of parsing them: the page
// records, notes, warnings and repairs must be those of the opening that parses every page.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/corpus.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"
#include "pdf/model/page_scan.h"
#include "pdf/model/pdf_chars.h"

namespace {

namespace fs = std::filesystem;

std::string describe(const pdfi::ResScope& scope) {
  std::ostringstream out;
  for (const char* category : pdfi::kResourceCategories) {
    out << category << ":";
    for (const auto& [name, ref] : *scope.map_for(category)) {
      QPDFObjectHandle handle = ref.handle;
      out << " " << name << "=" << ref.ref.unparse(' ') << (ref.direct ? "d" : "") << "("
          << (handle.isInitialized() ? handle.getTypeName() : "none") << ")";
    }
    out << ";";
  }
  return out.str();
}

// Everything opening decides, as text: a difference shows where it lies.
std::string describe(const pdfm::Doc& doc, const pdfm::OpenResult& r) {
  std::ostringstream out;
  out.precision(17);
  out << "ok " << r.ok << " message " << r.message << "\n";
  if (!r.ok) return out.str();
  const pdfm::DocModel& m = doc.model;
  out << "encrypted " << m.source_encrypted << " damaged " << m.damaged << " recovered " << m.tree_recovered
      << " base " << doc.base_object_count << "\n";
  for (const std::string& s : m.notes) out << "note " << s << "\n";
  for (const std::string& s : m.qpdf_warnings) out << "warning " << s << "\n";
  for (const std::string& s : m.repairs) out << "repair " << s << "\n";
  for (size_t i = 0; i < m.pages.size(); ++i) {
    const pdfm::PageRec& p = m.pages[i];
    out << "page " << i << " " << p.object.unparse(' ') << " " << p.width << "x" << p.height << " rot " << p.rotation
        << "/" << p.declared_rotation << " media " << p.media_box[0] << "," << p.media_box[1] << ","
        << p.media_box[2] << "," << p.media_box[3] << (p.media_box_replaced ? " replaced" : "") << " crop "
        << p.has_crop_box << " " << p.crop_box[0] << "," << p.crop_box[1] << "," << p.crop_box[2] << ","
        << p.crop_box[3] << (p.crop_box_replaced ? " replaced" : "") << " order " << m.page_order[i] << " "
        << describe(p.resources()) << "\n";
  }
  return out.str();
}

struct Opened {
  std::string text;
  std::vector<QPDFObjGen> qpdf_pages;  // QPDF's own listing after opening
};

Opened open_with(const std::string& bytes, size_t scanned_page_bytes) {
  pdfm::Doc doc;
  doc.scanned_page_bytes = scanned_page_bytes;
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  Opened out;
  out.text = describe(doc, r);
  if (r.ok) {
    try {
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*doc.qpdf).getAllPages()) {
        out.qpdf_pages.push_back(page.getObjectHandle().getObjGen());
      }
    } catch (const std::exception& e) {
      out.text += std::string("listing threw: ") + e.what() + "\n";
    }
  }
  return out;
}

void expect_same_open(const std::string& bytes, size_t scanned_page_bytes) {
  const Opened parsed = open_with(bytes, SIZE_MAX);
  const Opened scanned = open_with(bytes, scanned_page_bytes);
  EXPECT_EQ(scanned.text, parsed.text);
  EXPECT_EQ(scanned.qpdf_pages, parsed.qpdf_pages);
}

}  // namespace

TEST(PageScan, LongPagesOpenAsWhenParsed) {
  for (const char* name : {"large_pages.pdf", "large_page_direct_resources.pdf", "large_page_repeated_key.pdf",
                           "three_pages.pdf", "kids_not_array.pdf", "redefined_page.pdf", "size_small.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bytes = velotest::read_bytes(velotest::fixture_path(name));
    ASSERT_FALSE(bytes.empty());
    expect_same_open(bytes, pdfm::kScannedPageBytes);
    expect_same_open(bytes, 0);  // every page dictionary read from the bytes where it can be
  }
}

// Overwrites, in the open document's bytes, the first /Annots entry of object 3 (40 0 R) by
// 41 0 R, then reads it: a dictionary parsed on opening still says 40.
QPDFObjGen first_annotation_after_rewrite(pdfm::Doc& doc) {
  const size_t object = doc.bytes.view().find("\n3 0 obj");
  const size_t entry = doc.bytes.view().find("/Annots [ 40 0 R", object);
  if (object == std::string::npos || entry == std::string::npos || !doc.bytes.owned_data()) return QPDFObjGen();
  doc.bytes.owned_data()[entry + 11] = '1';
  return doc.page(0).handle.getKey("/Annots").getArrayItem(0).getObjGen();
}

TEST(PageScan, LongPagesAreNotParsedOnOpening) {
  const std::string bytes = velotest::read_bytes(velotest::fixture_path("large_pages.pdf"));
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(doc.model.pages.size(), 4u);
  // Page 1 inherits the root's box and rotation, crops and names its own resources; page 2
  // takes /Rotate 180, an indirect box and resources from its parent; page 4 rotates -630.
  const pdfm::PageRec& p1 = doc.page(0);
  EXPECT_EQ(p1.object, QPDFObjGen(3, 0));
  EXPECT_EQ(p1.media_box, (pdfm::Box{0, 0, 500, 400}));
  EXPECT_EQ(p1.rotation, 90);
  EXPECT_TRUE(p1.has_crop_box);
  EXPECT_EQ(p1.crop_box, (pdfm::Box{10, 10, 300.5, 300}));
  EXPECT_EQ(p1.resources().font.at("/F1").ref, QPDFObjGen(23, 0));
  EXPECT_EQ(p1.resources().font.at("/F2").ref, QPDFObjGen(20, 0));
  EXPECT_EQ(p1.resources().xobject.at("/Im1").ref, QPDFObjGen(24, 0));
  const pdfm::PageRec& p2 = doc.page(1);
  EXPECT_EQ(p2.media_box, (pdfm::Box{0, 0, 300, 200}));
  EXPECT_EQ(p2.rotation, 180);
  EXPECT_EQ(p2.resources().font.at("/F3").ref, QPDFObjGen(20, 0));
  EXPECT_EQ(doc.page(2).object, QPDFObjGen(6, 0));
  EXPECT_EQ(doc.page(3).rotation, 90);
  EXPECT_EQ(doc.page(3).declared_rotation, 90);

  EXPECT_EQ(first_annotation_after_rewrite(doc), QPDFObjGen(41, 0));
  pdfm::Doc parsed;
  parsed.scanned_page_bytes = SIZE_MAX;
  parsed.open(&r, bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(first_annotation_after_rewrite(parsed), QPDFObjGen(40, 0));
  // Bytes before the header move every offset of the table alike.
  pdfm::Doc shifted;
  shifted.open(&r, "junk before the header\n" + bytes, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(first_annotation_after_rewrite(shifted), QPDFObjGen(41, 0));
  expect_same_open("junk before the header\n" + bytes, pdfm::kScannedPageBytes);
  // Read later, the long dictionaries are QPDF's own.
  for (int i : {1, 3}) EXPECT_EQ(doc.page(i).handle.getKey("/Annots").getArrayNItems(), 3000) << i;
}

TEST(PageScan, DictionaryScanRefusesWhatQpdfWouldWarnAbout) {
  struct Case {
    const char* text;
    bool read;
  };
  const Case cases[] = {
      {"7 0 obj << /Type /Page /A [1 2 3] /B (x\\)y) /C <00ff> /D << /E null >> >> endobj", true},
      {"7 0 obj\n%c\n<< /K#20ey 1.5 /L -.5 /M +3 >>\nendobj", true},
      {"7 0 obj << /A 1 /A 2 >> endobj", false},                 // repeated key
      {"8 0 obj << /A 1 >> endobj", false},                      // another object
      {"7 1 obj << /A 1 >> endobj", false},                      // another generation
      {"7 0 obj << /A 1 >> stream\nxx\nendstream endobj", false},  // a stream
      {"7 0 obj << /A 1 >>", false},                             // no endobj
      {"7 0 obj << /A 1.2.3 >> endobj", false},                  // not a number
      {"7 0 obj << /A #zz >> endobj", false},                    // not a token
      {"7 0 obj << /A# >> endobj", false},                       // stray #
      {"7 0 obj << /A (open >> endobj", false},                  // unterminated string
      {"7 0 obj << /A <0g> >> endobj", false},                   // bad hex string
      {"7 0 obj << /A >> endobj", false},                        // key without value
      {"7 0 obj << /A [ 1 2 >> endobj", false},                  // unclosed array
      {"7 0 obj << /A word >> endobj", false},                   // unknown keyword
      {"7 0 obj [ 1 2 ] endobj", false},                         // not a dictionary
      // Nested dictionaries: a key repeated in one of them, once decoded too, or around another
      // nested one; the same key in sibling and enclosing dictionaries is no repeat, before and
      // after a nested dictionary that fails.
      {"7 0 obj << /R << /A 1 /A 2 >> >> endobj", false},
      {"7 0 obj << /R << /A#42 1 /AB 2 >> >> endobj", false},
      {"7 0 obj << /R << /A << /X 1 >> /A 2 >> >> endobj", false},
      {"7 0 obj << /R << /A << /B << /A 1 >> /A 2 >> /B [ << /A 3 >> << /A 4 >> ] >> /A 5 >> endobj", true},
      {"7 0 obj << /R << /A 1 /B << /A 2 /C >> >> >> endobj", false},
      {"7 0 obj << /R << /A << /A 1 >> /B << /A 2 >> >> /S << /A 3 >> >> endobj", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pdfm::ScannedDict dict;
    const std::string text = c.text;
    EXPECT_EQ(pdfm::scan_dictionary_object(text, 0, QPDFObjGen(7, 0), &dict), c.read);
  }
  // A nested dictionary of more keys than a page holds, with and without a repeat, and a plain
  // one after it.
  std::string many;
  for (int i = 0; i < 600; ++i) many += " /K" + std::to_string(i) + " " + std::to_string(i);
  for (const auto& [text, read] : std::vector<std::pair<std::string, bool>>{
           {"7 0 obj << /R <<" + many + " >> >> endobj", true},
           {"7 0 obj << /R <<" + many + " /K300 1 >> >> endobj", false},
           {"7 0 obj << /R << /K300 1 >> >> endobj", true}}) {
    pdfm::ScannedDict scanned;
    EXPECT_EQ(pdfm::scan_dictionary_object(text, 0, QPDFObjGen(7, 0), &scanned), read) << text.substr(text.size() - 40);
  }
  pdfm::ScannedDict dict;
  const std::string page = "7 0 obj << /Type /Page /R 12 0 R /K#20ey [ 1 0 R 2 ] >> endobj";
  ASSERT_TRUE(pdfm::scan_dictionary_object(page, 0, QPDFObjGen(7, 0), &dict));
  EXPECT_EQ(dict.values.at("/R"), "12 0 R");
  EXPECT_EQ(dict.values.at("/K ey"), "[ 1 0 R 2 ]");
  EXPECT_EQ(dict.values.at("/Type"), "/Page");
}

// A value as the records use it: its type and numbers, the object a reference names.
std::string describe_value(QPDFObjectHandle h) {
  std::ostringstream out;
  out.precision(17);
  if (h.isIndirect()) return "ref " + h.getObjGen().unparse(' ');
  out << h.getTypeName();
  if (h.isInteger()) out << " " << h.getIntValue();
  if (h.isReal()) out << " " << h.getNumericValue();
  if (h.isArray())
    for (QPDFObjectHandle item : h.getArrayAsVector()) out << " (" << describe_value(item) << ")";
  return out.str();
}

// Scanned values of numbers, references and null (read without QPDF's parser) and any other
// (read by it) are what QPDF's parser makes of the text.
TEST(PageScan, ScannedValuesAreWhatQpdfReads) {
  QPDF q;
  q.emptyPDF();
  for (const char* text : {"612", "-3", "+4", "007", "0.5", "-.5", "+.25", "5.", "-0", "123456789012345",
                           "1234567890123456789", "[0 0 612 792]", "[ 0 0 612.5 -792.125 ]", "[]", "3 0 R", "3 1 R",
                           "0 0 R", "2147483648 0 R", "3 0 R 4", "null", "[1 0 R 2 null [3]]", "[ 1 2 R ]",
                           "<< /A 1 >>", "(text)", "/Name", "true", "1.2.3", "[ 1 2"}) {
    SCOPED_TRACE(text);
    pdfm::ScannedDict dict;
    dict.values["/K"] = text;
    std::string parsed;
    try {
      QPDFObjectHandle wrapped = QPDFObjectHandle::parse(&q, std::string("[ ") + text + " ]", "test");
      parsed = wrapped.getArrayNItems() == 1 ? describe_value(wrapped.getArrayItem(0)) : describe_value(QPDFObjectHandle::newNull());
    } catch (const std::exception& e) {
      parsed = std::string("threw");
    }
    std::string scanned;
    try {
      scanned = describe_value(pdfm::scanned_value(q, dict, "/K"));
    } catch (const std::exception& e) {
      scanned = std::string("threw");
    }
    EXPECT_EQ(scanned, parsed);
  }
}

TEST(PageScan, CorpusOpensAsWhenParsed) {
  VELO_REQUIRE_CORPUS();
  for (const char* sub : {"qpdf", "pdfjs"}) {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(sub))) {
      if (e.path().extension() == ".pdf") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      SCOPED_TRACE(path.string());
      const std::string bytes = velotest::read_bytes(path.string());
      expect_same_open(bytes, 0);
    }
  }
}

namespace {

// QPDF's table of `bytes` when it reads them without a warning; empty otherwise.
std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>> qpdf_table(const std::string& bytes) {
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("test", bytes.data(), bytes.size(), "");
    const auto table = q.getXRefTable();
    if (q.anyWarnings()) return {};
    return {table.begin(), table.end()};
  } catch (const std::exception&) {
    return {};
  }
}

// The table as text: a difference shows where it lies.
std::string describe_table(const std::vector<std::pair<QPDFObjGen, QPDFXRefEntry>>& table) {
  std::ostringstream out;
  for (const auto& [og, e] : table)
    out << og.unparse(' ') << " " << e.getType() << " " << (e.getType() == 1 ? e.getOffset() : e.getObjStreamNumber())
        << "\n";
  return out.str();
}

std::string single_section(const std::string& bytes, bool* read) {
  pdfm::XrefTable table;
  *read = pdfm::read_single_xref_section(bytes, &table);
  return *read ? describe_table({table.begin(), table.end()}) : std::string();
}

}  // namespace

// A single classic section read from the bytes is QPDF's own table, entry for entry, for every
// file of the corpus it takes; and it takes no file whose table QPDF reads otherwise.
TEST(PageScan, SingleSectionsReadFromTheBytesAreQpdfsTable) {
  VELO_REQUIRE_CORPUS();
  int compared = 0;
  for (const char* sub : {"qpdf", "pdfjs"}) {
    for (const auto& e : fs::directory_iterator(testcorpus::corpus_path(sub))) {
      if (e.path().extension() != ".pdf") continue;
      SCOPED_TRACE(e.path().string());
      const std::string bytes = velotest::read_bytes(e.path().string());
      bool read = false;
      const std::string ours = single_section(bytes, &read);
      if (!read) continue;
      const auto theirs = qpdf_table(bytes);
      if (theirs.empty()) continue;  // QPDF warned: the open reads its table
      EXPECT_EQ(ours, describe_table(theirs));
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// Files that are not one sound section are left to QPDF; one after other bytes is read as it is.
TEST(PageScan, OnlyASingleSoundSectionIsReadFromTheBytes) {
  const std::string head = "%PDF-1.7\n";
  const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  // `entry` for object 0..3 ("%010zu %05d n" unless given), `section` and `trailer` as written.
  auto file = [&](const std::string& section, const std::string& trailer, const std::string& eol = " \n",
                  const std::string& before = "", const std::string& free_entry = "0000000000 65535 f") {
    std::string out = before + head;
    std::vector<size_t> at;
    for (size_t i = 0; i < bodies.size(); ++i) {
      at.push_back(out.size() - before.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = out.size() - before.size();
    out += "xref\n" + section + "\n" + free_entry + eol;
    for (size_t o : at) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n", o);
      out += entry + eol;
    }
    return out + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  };
  const std::string sound = "<< /Size 4 /Root 1 0 R >>";
  struct Case {
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {file("0 4", sound), true},
      {file("0 4", sound, "\r\n"), true},
      {file("0 4", sound, " \n", "junk before the header\n"), true},
      {file("0 4", "<< /Size 4 /Root 1 0 R /ID [<00ff><00ff>] >>"), true},
      {file("0 4", "<< /Size 5 /Root 1 0 R >>"), false},           // /Size disagrees
      {file("0 4", "<< /Size 4 /Root 1 0 R /Prev 9 >>"), false},   // an earlier section
      {file("0 4", "<< /Size 4 /Root 1 0 R /XRefStm 9 >>"), false},  // a hybrid file
      {file("0 4", "<< /Size 4 /Size 4 /Root 1 0 R >>"), false},   // a repeated key
      {file("1 4", sound), false},                                  // not from object 0
      {file("0 4", sound, "\n"), false},                            // entries of 19 bytes
      {file("0 4", sound, " \n", "", "0000000000 65535 n"), false},  // object 0 in use
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    bool read = false;
    const std::string ours = single_section(c.bytes, &read);
    EXPECT_EQ(read, c.read);
    if (read) {
      EXPECT_EQ(ours, describe_table(qpdf_table(c.bytes)));
    }
  }
}

// Every byte's class, against the sets PDF syntax names: white space, delimiters, and the regular
// characters that are neither.
TEST(PdfChars, EveryByteIsOfItsClass) {
  const std::string_view spaces(" \n\r\t\f\0", 6);
  const std::string_view delimiters("()<>[]{}/%");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool space = spaces.find(c) != std::string_view::npos;
    const bool delimiter = delimiters.find(c) != std::string_view::npos;
    EXPECT_EQ(pdfm::is_pdf_space(c), space);
    EXPECT_EQ(pdfm::is_pdf_delimiter(c), delimiter);
    EXPECT_EQ(pdfm::is_pdf_regular(c), !space && !delimiter);
    EXPECT_EQ(pdfm::is_pdf_digit(c), b >= '0' && b <= '9');
  }
}
