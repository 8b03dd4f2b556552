/*
 * Converts between /Redact annotation dictionaries and RedactMark values, in both directions.
 * Reading goes through redactmark, which passes stored and minted annotations alike to
 * parse_redact_mark and adds the numbers that identify each one. Writing goes through
 * mark_for_redaction, which filters the boxes, has build_redact_annotation compose the texts and
 * hands them to mint_and_commit. remove_redaction_mark relies on the identifying fields redactmark
 * filled in. Nothing is cached between calls, so a list of marks describes the Doc only as it was
 * when read.
 */
#include "edit/redact-ocr/redact_marks.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_read.h"
#include "edit/annotations/annot_scratch.h"
#include "edit/annotations/page_marks.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"

namespace pdfm {
namespace {

// Writes *out before testing it, so on false the value may be infinite or NaN and must not be
// used.
bool mark_number(QPDFObjectHandle v, double* out) {
  if (!v.isNumber()) return false;
  *out = v.getNumericValue();
  return std::isfinite(*out);
}

bool is_redact_dict(QPDFObjectHandle annot) {
  if (!annot.isDictionary()) return false;
  QPDFObjectHandle subtype = annot.getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Redact";
}

double clamp_unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The normalised box when all four values are finite and it has an area.
bool usable_mark_box(const svgscene::Rect& in, svgscene::Rect* out) {
  if (!std::isfinite(in.x0) || !std::isfinite(in.y0) || !std::isfinite(in.x1) || !std::isfinite(in.y1)) return false;
  *out = svgscene::Rect{std::min(in.x0, in.x1), std::min(in.y0, in.y1), std::max(in.x0, in.x1), std::max(in.y0, in.y1)};
  return out->x0 < out->x1 && out->y0 < out->y1;
}

std::string mark_num(double v) { return pdfc::format_number(v); }

}  // namespace

// The range test must come first because the later tests index the page list.
bool page_can_be_redacted(const Doc& doc, int page, std::string* reason) {
  const char* why = nullptr;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) {
    why = "no such page";
  } else if (doc.model.pages[static_cast<size_t>(page)].tombstone) {
    why = "the page is deleted";
  } else if (doc.model.pages[static_cast<size_t>(page)].added_since_open) {
    why = "a blank/duplicate/imported page has no pristine content stream to redact";
  }
  if (why && reason) *reason = why;
  return !why;
}

bool parse_redact_mark(QPDFObjectHandle annot, RedactMark* out) {
  if (!annot.isDictionary()) return false;
  std::vector<svgscene::Rect> boxes;
  QPDFObjectHandle quads = annot.getKey("/QuadPoints");
  if (quads.isArray() && quads.getArrayNItems() >= 8) {
    // Eight numbers make one quad, and the integer division drops an incomplete tail: 20 numbers
    // give two quads and the last four are ignored.
    const int groups = quads.getArrayNItems() / 8;
    for (int q = 0; q < groups; ++q) {
      double v[8];
      bool ok = true;
      for (int k = 0; k < 8 && ok; ++k) ok = mark_number(quads.getArrayItem(q * 8 + k), &v[k]);
      // An unreadable quad is skipped alone. Part of v is then unset, so this must come before the
      // corners are compared.
      if (!ok) continue;
      // Taking the extremes makes the corner order irrelevant and widens a slanted quad to its
      // upright bounds: 10 20 30 20 10 5 30 5 gives the box 10 5 30 20.
      const svgscene::Rect box{std::min({v[0], v[2], v[4], v[6]}), std::min({v[1], v[3], v[5], v[7]}),
                               std::max({v[0], v[2], v[4], v[6]}), std::max({v[1], v[3], v[5], v[7]})};
      if (box.x1 - box.x0 > 0 && box.y1 - box.y0 > 0) boxes.push_back(box);
    }
  }
  // /Rect counts only when no quad gave a usable box; otherwise it would add the space between
  // separate quads to the area.
  if (boxes.empty()) {
    QPDFObjectHandle rect = annot.getKey("/Rect");
    double v[4];
    if (!rect.isArray() || rect.getArrayNItems() < 4) return false;
    for (int k = 0; k < 4; ++k)
      if (!mark_number(rect.getArrayItem(k), &v[k])) return false;
    svgscene::Rect box;
    if (!usable_mark_box(svgscene::Rect{v[0], v[1], v[2], v[3]}, &box)) return false;
    boxes.push_back(box);
  }
  // Every failing return lies above, so a false result leaves *out untouched. From here each field
  // is reset, and a reused mark keeps nothing from an earlier read.
  out->boxes = std::move(boxes);
  out->r = out->g = out->b = 0;
  QPDFObjectHandle ic = annot.getKey("/IC");
  // Only a three-number /IC is taken as a colour; anything else leaves the fill black.
  if (ic.isArray() && ic.getArrayNItems() == 3) {
    QPDFObjectHandle c[3] = {ic.getArrayItem(0), ic.getArrayItem(1), ic.getArrayItem(2)};
    if (c[0].isNumber() && c[1].isNumber() && c[2].isNumber()) {
      out->r = clamp_unit(c[0].getNumericValue());
      out->g = clamp_unit(c[1].getNumericValue());
      out->b = clamp_unit(c[2].getNumericValue());
    }
  }
  out->overlay.clear();
  QPDFObjectHandle overlay = annot.getKey("/OverlayText");
  if (overlay.isString()) out->overlay = text_value(overlay);
  return true;
}

std::vector<RedactMark> redactmark(const Doc& doc, int page) {
  std::vector<RedactMark> marks;
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return marks;
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  if (rec.tombstone) return marks;
  for_each_stored_annotation(doc, page, [&](QPDFObjectHandle entry, QPDFObjectHandle dict) {
    // A dictionary written directly into /Annots has no id to name it by.
    RedactMark mark;
    if (!entry.isIndirect() || !is_redact_dict(dict) || !parse_redact_mark(dict, &mark)) return;
    mark.source = 0;
    mark.object_number = entry.getObjectID();
    mark.object_id = entry.getObjGen();
    mark.row = -1;
    marks.push_back(std::move(mark));
  });
  ScratchPdf scratch;
  for (int32_t row : rec.added_annotations) {
    // Rows come from the page's list, so each is checked against the minted table before it is
    // used as an index.
    if (row < 0 || static_cast<size_t>(row) >= doc.model.minted.size()) continue;
    const MintedObject& m = doc.model.minted[static_cast<size_t>(row)];
    if (!m.alive) continue;
    // The try sits inside the loop so that text which fails to parse costs one mark and not the
    // rest of the list.
    try {
      QPDFObjectHandle dict = scratch.parse(m.text, "pdfm::redactmark");
      RedactMark mark;
      if (!is_redact_dict(dict) || !parse_redact_mark(dict, &mark)) continue;
      mark.source = 1;
      mark.object_number = m.number;
      mark.row = row;
      marks.push_back(std::move(mark));
    } catch (const std::exception&) {
    }
  }
  return marks;
}

RedactAnnotationTexts build_redact_annotation(int appearance_number, const svgscene::Rect& rect,
                                              const std::vector<svgscene::Rect>& boxes, double r, double g, double b,
                                              const std::string& overlay) {
  RedactAnnotationTexts t;
  // The line is 1 unit wide and centred on its path, so the path is inset by half a unit: a box
  // from 10 to 30 is drawn from 10.5 with width 19, and the stroke covers exactly 10 to 30. The
  // max with zero keeps boxes under one unit from getting a negative size.
  t.appearance_content = "q\n1 0 0 RG\n1 w\n";
  for (const svgscene::Rect& box : boxes) {
    t.appearance_content += mark_num(box.x0 + 0.5) + " " + mark_num(box.y0 + 0.5) + " " +
                            mark_num(std::max(0.0, box.x1 - box.x0 - 1)) + " " +
                            mark_num(std::max(0.0, box.y1 - box.y0 - 1)) + " re\n";
  }
  t.appearance_content += "S\nQ\n";
  const std::string rect_text =
      mark_num(rect.x0) + " " + mark_num(rect.y0) + " " + mark_num(rect.x1) + " " + mark_num(rect.y1);
  // /Length is the byte count of the finished content, so the content must not change after this.
  t.appearance_dict = "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ " + rect_text +
                      " ] /Resources << /ProcSet [ /PDF ] >> /Length " + std::to_string(t.appearance_content.size()) +
                      " >>";
  std::string a = "<< /Type /Annot /Subtype /Redact /F 4 /Rect [ " + rect_text + " ] /C [ 1 0 0 ] /IC [ " +
                  mark_num(r) + " " + mark_num(g) + " " + mark_num(b) + " ] /QuadPoints [";
  for (const svgscene::Rect& box : boxes) {
    // The corners go out as upper left, upper right, lower left, lower right. parse_redact_mark
    // gets the same box back from them, up to number formatting.
    for (double v : {box.x0, box.y1, box.x1, box.y1, box.x0, box.y0, box.x1, box.y0}) a += " " + mark_num(v);
  }
  a += " ]";
  // A text string readers decode: PDFDocEncoding where it can hold every character, else
  // UTF-16BE with its byte-order mark.
  if (!overlay.empty()) a += " /OverlayText " + text_string_literal(overlay) + " /Repeat false";
  a += " /AP << /N " + std::to_string(appearance_number) + " 0 R >> >>";
  t.annotation = std::move(a);
  return t;
}

MarkupResult mark_for_redaction(Doc& doc, int page, const std::vector<svgscene::Rect>& boxes, double r, double g,
                                double b, const std::string& overlay) {
  MarkupResult result;
  if (!page_can_be_redacted(doc, page, &result.error)) return result;
  std::vector<svgscene::Rect> used;
  svgscene::Rect bounds;
  for (const svgscene::Rect& given : boxes) {
    svgscene::Rect box;
    // Skipped boxes must not reach bounds either, or /Rect would cover area that no quad names.
    if (!usable_mark_box(given, &box)) continue;
    used.push_back(box);
    bounds.unite(box);
  }
  if (used.empty()) return markup_refused("pdf: a redaction mark needs at least one non-empty box");
  // The annotation text already names the number its appearance stream is to receive, so no other
  // object may be minted between this call and mint_and_commit.
  RedactAnnotationTexts t = build_redact_annotation(next_minted_number(doc), bounds, used, r, g, b, overlay);
  return mint_and_commit(doc, page, "Mark for Redaction", std::move(t.annotation), std::move(t.appearance_dict),
                         std::move(t.appearance_content));
}

// Rebuilds the record delete_annotation works from. A minted mark is identified by its row, a file
// annotation by its object id, so the mark must come from the current state of the document.
bool remove_redaction_mark(Doc& doc, int page, const RedactMark& mark, std::string* error) {
  AnnotRecord record;
  record.kind = AnnotMarkup;
  record.subtype = "/Redact";
  record.minted = mark.source == 1;
  record.object_number = mark.object_number;
  record.minted_index = mark.row;
  record.object_id = mark.object_id;
  return delete_annotation(doc, page, record, error);
}

}  // namespace pdfm
