// Shared helpers of the save tests: documents opened from built or corpus bytes, edits made by
// committing journal entries, and the referee tools run on saved bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "edit/save/incremental.h"
#include "edit/save/validate.h"
#include "pdf/model/doc.h"

namespace savetest {

inline std::string corpus(const std::string& rel) { return std::string(VELO_CORPUS_DIR) + "/" + rel; }

inline const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A page's content showing `word` in font /F1.
inline std::string text_page(const std::string& word) { return "BT /F1 12 Tf 20 100 Td (" + word + ") Tj ET"; }

// Two pages over Helvetica (pages 3 and 5, font 7).
inline std::string two_pages() {
  const std::string font = "<< /Font << /F1 7 0 R >> >>";
  return testpdf::pages_pdf({font, font}, {text_page("Alpha"), text_page("Bravo")}, {kHelvetica});
}

inline bool open_bytes(pdfm::Doc& doc, std::string bytes, const std::string& password = "") {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), password);
  return r.ok;
}

inline void commit(pdfm::Doc& doc, pdfm::JournalEntry e, const char* label = "Edit") {
  pdfm::JournalStep step;
  step.label = label;
  step.entries.push_back(std::move(e));
  doc.journal().commit(doc, std::move(step));
}

inline void rotate(pdfm::Doc& doc, int record, int degrees) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageRotate;
  e.rot_page = record;
  e.rot_before = doc.page(record).rotation;
  e.rot_edited_before = doc.page(record).rotation_edited;
  e.rot_after = ((doc.page(record).rotation + degrees) % 360 + 360) % 360;
  e.rot_edited_after = true;
  commit(doc, std::move(e), "Rotate Pages");
}

inline void set_order(pdfm::Doc& doc, std::vector<int32_t> order) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageOrder;
  e.order_before = doc.model.page_order;
  e.order_after = std::move(order);
  commit(doc, std::move(e), "Move Pages");
}

inline void remove_page(pdfm::Doc& doc, int record) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageRemove;
  e.remove_page = record;
  const auto& order = doc.model.page_order;
  e.remove_position = static_cast<int32_t>(std::find(order.begin(), order.end(), record) - order.begin());
  commit(doc, std::move(e), "Delete Pages");
}

// Copies page record `source` and inserts the copy at `position` of the page order; returns the
// copy's record.
inline int duplicate(pdfm::Doc& doc, int source, int position) {
  const int copy = doc.duplicate_page_record(source);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageDuplicate;
  e.dup_page = copy;
  e.dup_source = source;
  e.dup_position = position;
  commit(doc, std::move(e), "Duplicate Pages");
  return copy;
}

// Appends `text` as one operator (its own line) to the page's content.
inline void append_content(pdfm::Doc& doc, int record, const std::string& text) {
  std::string error;
  ASSERT_TRUE(doc.parse_page(record, &error)) << error;
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::ContentSplice;
  e.splice_page = record;
  e.splice_first = static_cast<int32_t>(doc.page(record).content->ops.size());
  pdfc::Op op;
  op.text = "\n" + text + "\n";
  e.splice_inserted.push_back(op);
  e.splice_edited_before = doc.page(record).content_edited;
  commit(doc, std::move(e), "Edit Content");
}

// Mints a live object; returns its minted index.
inline int mint_live(pdfm::Doc& doc, const std::string& text, const std::string& stream = "", bool is_stream = false) {
  const int index = doc.mint_object(text, stream, is_stream);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::MintedLive;
  e.mint_index = index;
  commit(doc, std::move(e), "Mint");
  return index;
}

// Lists an annotation on a page: a minted one (`on_disk` false) added, or a stored one taken
// off.
inline void list_annotation(pdfm::Doc& doc, int record, bool on_disk, int minted, QPDFObjGen id) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::AnnotListAdd;
  e.annot_page = record;
  e.annot_on_disk = on_disk;
  e.annot_minted = minted;
  e.annot_object = id;
  commit(doc, std::move(e), on_disk ? "Delete Annotation" : "Add Annotation");
}

// Mints an annotation and lists it on the page.
inline int add_annotation(pdfm::Doc& doc, int record, const std::string& text) {
  const int index = mint_live(doc, text);
  list_annotation(doc, record, false, index, QPDFObjGen());
  return index;
}

inline void take_off_annotation(pdfm::Doc& doc, int record, QPDFObjGen id) {
  list_annotation(doc, record, true, -1, id);
}

// Re-authors stored object `number` (generation 0) as `text`.
inline void set_override(pdfm::Doc& doc, int number, const std::string& text) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OverrideSet;
  e.ovr_object = number;
  e.ovr_after.text = text;
  commit(doc, std::move(e), "Edit Object");
}

// Saves through the incremental writer and checks the result; empty on failure.
inline std::string save_checked(const pdfm::Doc& doc, pdfm::SaveResult* out = nullptr) {
  pdfm::SaveResult r = pdfm::assemble_incremental(doc);
  EXPECT_TRUE(r.ok) << r.message;
  if (!r.ok) return "";
  const pdfm::ValidateResult v = pdfm::validate(r.bytes, doc);
  EXPECT_TRUE(v.ok) << v.message;
  std::string bytes = r.bytes;
  if (out) *out = std::move(r);
  return v.ok ? bytes : "";
}

// A temporary folder removed with the object.
struct TempDir {
  std::string path = testshell::temp_dir("velo-save");
  ~TempDir() { testshell::remove_dir(path); }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

// Runs a command; its standard output in *out; returns the exit status.
inline int run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// qpdf --check: exit status 0 (clean) or 3 (warnings) are reported as they are.
inline int qpdf_check(const std::string& path, std::string* out = nullptr) {
  return run("qpdf --check '" + path + "' 2>&1", out);
}

}  // namespace savetest
