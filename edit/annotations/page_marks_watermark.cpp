// Watermark annotations: written with the stamp as appearance and the /LMBatch key by which they
// are found again on the pages of the opened file and among the session's annotations, counted
// and removed in one step.
#include <algorithm>
#include <exception>
#include <utility>

#include <qpdf/QUtil.hh>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_scratch.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/annot_text.h"
#include "edit/annotations/page_marks.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/model/pdf_string.h"

namespace pdfm {
namespace {

std::string mark_num(double v) { return pdfc::format_number(v); }

}  // namespace

std::string text_string_literal(const std::string& utf8) {
  std::string encoded;
  if (QUtil::utf8_to_pdf_doc(utf8, encoded, '?')) return pdf_literal_string(encoded);
  return pdf_text_string(utf8);
}

void write_watermark_annotation(Doc& doc, int page, const Stamp& stamp, double x, double y, const WatermarkSpec& spec,
                                std::vector<JournalEntry>& entries) {
  const std::string form = "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 " + mark_num(stamp.width) + " " +
                           mark_num(stamp.height) + " ] /Resources " + stamp.resources + " /Length " +
                           std::to_string(stamp.content.size()) + " >>";
  const int form_number = next_minted_number(doc);
  const std::string annot = "<< /Type /Annot /Subtype /Watermark /F 4 /Rect [ " + mark_num(x) + " " + mark_num(y) +
                            " " + mark_num(x + stamp.width) + " " + mark_num(y + stamp.height) +
                            " ] /LMBatch (CO-966) /Contents " + text_string_literal(spec.text) + " /AP << /N " +
                            std::to_string(form_number) + " 0 R >> >>";
  const int form_index = doc.mint_object(form, stamp.content, true);
  const int annot_index = doc.mint_object(annot, "", false);
  entries.push_back(minted_live_entry(form_index));
  entries.push_back(minted_live_entry(annot_index));
  entries.push_back(session_listed_entry(page, annot_index));
}

bool is_batch_watermark(QPDFObjectHandle object) {
  try {
    if (!object.isDictionary()) return false;
    QPDFObjectHandle subtype = object.getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Watermark" && object.hasKey("/LMBatch");
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<QPDFObjGen> page_watermark_objects(const Doc& doc, int page) {
  std::vector<QPDFObjGen> out;
  // A page inserted from another file keeps its annotations in the import document, where
  // their numbers name other objects than in the file.
  if (!stored_annotations_in_file(doc, page)) return out;
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  try {
    // Read as every other list of the page's annotations is (a walk's reads go aside).
    QPDFObjectHandle annots = page_annots_array(rec);
    if (!annots.isArray()) return out;
    const int n = annots.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = annots.getArrayItem(i);
      if (!item.isIndirect()) continue;
      const QPDFObjGen id = item.getObjGen();
      if (std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(), id) !=
          rec.removed_annotations.end())
        continue;
      if (is_batch_watermark(doc.mapped_object(item))) out.push_back(id);
    }
  } catch (const std::exception&) {
  }
  return out;
}

std::vector<int32_t> wmark(const Doc& doc, int page) {
  std::vector<int32_t> out;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return out;
  ScratchPdf scratch;
  for (const int32_t index : doc.model.pages[static_cast<size_t>(page)].added_annotations) {
    if (index < 0 || static_cast<size_t>(index) >= doc.model.minted.size()) continue;
    const MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
    if (!m.alive) continue;
    if (is_batch_watermark(scratch.parse(m.text, "pdfm::wmark"))) out.push_back(index);
  }
  return out;
}

int32_t count_watermarks(const Doc& doc, const PageSelection& selection) {
  int64_t count = 0;
  for (const int32_t pos : select_mark_pages(doc, selection)) {
    const int page = mark_page_record(doc, pos);
    if (page < 0) continue;
    count += static_cast<int64_t>(page_watermark_objects(doc, page).size() + wmark(doc, page).size());
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

StampResult remove_watermarks(Doc& doc, const PageSelection& selection) {
  if (doc.model.page_order.empty()) return stamp_failure("watermark: the document is not open");
  const std::vector<int32_t> positions = select_mark_pages(doc, selection);
  if (positions.empty()) return stamp_failure("watermark: no page in range");
  std::vector<JournalEntry> entries;
  int64_t cleared = 0;
  for (const int32_t pos : positions) {
    const int page = mark_page_record(doc, pos);
    if (page < 0) continue;
    const std::vector<QPDFObjGen> stored = page_watermark_objects(doc, page);
    for (const QPDFObjGen& id : stored) entries.push_back(stored_removed_entry(page, id));
    // Each watermark is judged alone (one that cannot be switched off stays), then all of the
    // page's go in one call so their list positions are taken off from the back and undo puts
    // them back in their order.
    std::vector<int32_t> removable;
    for (const int32_t index : wmark(doc, page)) {
      std::vector<JournalEntry> trial;
      if (switch_off_session_annotations(doc, page, {index}, &trial, nullptr)) removable.push_back(index);
    }
    const bool switched =
        !removable.empty() && switch_off_session_annotations(doc, page, removable, &entries, nullptr);
    if (!stored.empty() || switched) ++cleared;
  }
  if (entries.empty())
    return stamp_failure(
        "watermark: there is no removable watermark in range (one added as page content cannot be removed at all)");
  return commit_mark_entries(doc, "Remove Watermark", std::move(entries), cleared);
}

}  // namespace pdfm
