/*
 * Takes glyphs and the objects that lie within given boxes out of a page's content, then paints
 * filled rectangles over the boxes. redact checks its input and hands over to PageRedaction, whose
 * run first collects what has to go, then rebuilds the content, parses it again, commits one
 * journal step and reads the page once more, undoing the step if a glyph is still in the area. The
 * collecting methods fill shared members that rebuild reads, so their order matters.
 * apply_redaction_marks removes the page's marks, runs redact once per fill colour and merges the
 * steps into one.
 */
#include "edit/redact-ocr/redact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_read.h"
#include "edit/annotations/annot_scratch.h"
#include "edit/annotations/annot_session.h"
#include "edit/objects/authoring.h"
#include "edit/objects/prepare.h"
#include "edit/redact-ocr/redact_marks.h"
#include "pdf/model/content_limits.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"
#include "pdf/text/page_text.h"
#include "scene/model/geometry.h"

namespace pdfm {
namespace {

using pdfc::OpCode;
using pdfc::SegmentKind;

// Starts from a fresh result, so counts gathered before a refusal are not reported.
RedactResult redact_refusal(const std::string& reason) {
  RedactResult r;
  r.error = "pdf: redact: " + reason;
  return r;
}

// This range test and the next rest on the order of OpCode: a code inserted between S and n would
// count as painting a path.
bool is_path_paint(OpCode c) { return c >= OpCode::S && c <= OpCode::n; }
// Construction (m l c v y re h) and painting (S ... n): codes 0 to 16.
bool is_path_op(OpCode c) { return c >= OpCode::m && c <= OpCode::n; }
bool is_image_op(OpCode c) { return c == OpCode::Do || c == OpCode::BI || c == OpCode::ID || c == OpCode::EI; }

// Orders the corners: (10, 50, 4, 20) becomes (4, 20, 10, 50).
svgscene::Rect normalised(double x0, double y0, double x1, double y1) {
  return svgscene::Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Why the page's text cannot be fully seen, or "" when it can.
std::string unlocatable_text(const pdft::PageText& text) {
  // One such string or font anywhere on the page is enough, since its position cannot be compared
  // with the boxes.
  if (text.strings_type3 != 0 || text.strings_vertical != 0 || text.font_failures != 0) {
    return "the page draws text this model cannot locate (" + std::to_string(text.strings_type3) +
           " Type3 show(s), " + std::to_string(text.strings_vertical) + " vertical show(s), " +
           std::to_string(text.font_failures) +
           " undecodable font(s)); a redaction that cannot see every glyph is refused whole";
  }
  if (text.truncated) {
    return "the page draws more text than this model reads in one pass; a redaction that cannot see every glyph is "
           "refused whole";
  }
  return "";
}

// The rectangle of an annotation as (x0, y0, x1, y1) normalised; false without a readable one.
bool annotation_rect(QPDFObjectHandle annot, svgscene::Rect* out) {
  if (!annot.isDictionary()) return false;
  QPDFObjectHandle rect = annot.getKey("/Rect");
  if (!rect.isArray() || rect.getArrayNItems() < 4) return false;
  double v[4];
  for (int k = 0; k < 4; ++k) {
    QPDFObjectHandle item = rect.getArrayItem(k);
    if (!item.isNumber()) return false;
    v[k] = item.getNumericValue();
    if (!std::isfinite(v[k])) return false;
  }
  *out = normalised(v[0], v[1], v[2], v[3]);
  return true;
}

// The graphics state the paint block can use as it stands: opaque, normal blending, no mask.
bool neutral_ext_gstate(const Doc& doc, const ResourceRef& ref) {
  // An object that throws while being read counts as not neutral, which makes the caller look
  // further or mint its own.
  try {
    QPDFObjectHandle gs = doc.mapped_object(ref.handle);
    if (!gs.isDictionary()) return false;
    // A missing key is not accepted as its default: the gs operator sets just the keys present, so
    // the value left by the page's content would stay in force under the paint block.
    for (const char* key : {"/ca", "/CA"}) {
      QPDFObjectHandle v = gs.getKey(key);
      if (!v.isNumber() || !(std::fabs(v.getNumericValue() - 1) <= 1e-9)) return false;
    }
    QPDFObjectHandle bm = gs.getKey("/BM"), mask = gs.getKey("/SMask");
    return bm.isName() && bm.getName() == "/Normal" && mask.isName() && mask.getName() == "/None";
  } catch (const std::exception&) {
    return false;
  }
}

// The keys under which a marked-content property list repeats or describes its content as text.
bool is_text_key(const pdfc::Operand& key) {
  return key.kind == pdfc::OperandKind::Name &&
         (key.value == "/ActualText" || key.value == "/Alt" || key.value == "/E");
}

// What is to come off the page besides its glyphs.
struct Removal {
  std::set<int32_t> ops;                   // operators left out of the rebuilt content
  std::set<std::string> xobject_names;     // of the Do operators left out
  std::vector<QPDFObjGen> file_annots;     // in /Annots order, popups after their parents
  std::vector<int32_t> minted_annots;      // rows whose families go
};

// One redaction of one page, good for a single run. The boxes are held by reference, so the
// caller's list has to outlive the object.
class PageRedaction {
 public:
  PageRedaction(Doc& doc, int page, const RedactBoxes& boxes, double r, double g, double b)
      : doc_(doc), page_(page), boxes_(boxes), fill_{r, g, b} {}

  RedactResult run();

 private:
  bool examine_segments(std::string* refusal);
  void sort_annotations();
  bool strip_marked_content_text(std::string* refusal);
  bool rebuild(std::string* refusal);
  std::string paint_block() const;
  void add_piece(const std::string& piece);
  std::vector<JournalEntry> resource_removals(const pdfc::ContentList& rebuilt) const;

  PageRec& rec() { return doc_.model.pages[static_cast<size_t>(page_)]; }

  Doc& doc_;
  const int page_;
  const RedactBoxes& boxes_;
  const double fill_[3];
  RedactResult result_;
  // Inverse of the matrix left in force at the end of the content; it brings the paint block back
  // to page space.
  svgscene::Mat3 inverse_;
  pdft::PageText text_;
  // Glyph edits by the index of their text-showing operator.
  GlyphEditTable table_;
  pdfc::Segmentation segs_;
  Removal removal_;
  // New text for BDC operators that lose their text keys, by operator index.
  std::map<int32_t, std::string> bdc_rewrites_;
  std::string gs_name_;
  // True when gs_name_ is a new name whose object run still has to mint.
  bool mint_gs_ = false;
  std::string built_;
};

// Decides for each non-text object whether it goes, stays or stops the redaction. Operators to
// remove are collected in removal_; the content itself is not changed yet.
bool PageRedaction::examine_segments(std::string* refusal) {
  const pdfc::ContentList& content = rec().content;
  // So close to the cap, the segment list can no longer be taken as complete.
  if (segs_.segments.size() + 8 >= pdfc::kMaxSegments) {
    *refusal = "the page holds more objects than the model can tell apart; a redaction that cannot see every object "
               "is refused whole";
    return false;
  }
  for (const pdfc::Segment& s : segs_.segments) {
    const svgscene::Rect bounds = normalised(s.bbox[0], s.bbox[1], s.bbox[2], s.bbox[3]);
    const bool exact = s.has_bbox && s.geometric;
    const bool hits = exact && overlaps_any_box(bounds, boxes_);
    switch (s.kind) {
      case SegmentKind::Path: {
        if (!hits) break;
        // A path goes only when it is wholly inside, sets no clip and consists of path operators
        // alone. Dropping a clip would uncover later content, and dropping another operator in the
        // range could change how later content is drawn.
        bool only_path = !s.clips && inside_any_box(bounds, boxes_);
        for (int32_t i = s.first_op; only_path && i < s.end_op; ++i)
          only_path = is_path_op(content.ops[static_cast<size_t>(i)].code);
        if (!only_path) {
          ++result_.paths_kept;
          break;
        }
        for (int32_t i = s.first_op; i < s.end_op; ++i) removal_.ops.insert(i);
        ++result_.paths;
        break;
      }
      case SegmentKind::ImageXObject:
      case SegmentKind::FormRef:
      case SegmentKind::InlineImage: {
        const char* name = s.kind == SegmentKind::ImageXObject ? "an image"
                           : s.kind == SegmentKind::FormRef    ? "a form XObject"
                                                               : "an inline image";
        // The tests run from mild to strict: no overlap leaves the object alone, an overlap with
        // an inexact extent is refused, and so is a partial overlap.
        if (!s.has_bbox || !overlaps_any_box(bounds, boxes_)) break;
        if (!s.geometric) {
          *refusal = std::string(name) + " overlaps the redaction area and the file does not state its extent exactly";
          return false;
        }
        if (!inside_any_box(bounds, boxes_)) {
          *refusal = std::string(name) + " crosses the redaction area; redacting part of " +
                     (s.kind == SegmentKind::FormRef ? "a shared form" : "an image") + " is not supported yet";
          return false;
        }
        bool marked = false;
        for (int32_t i = s.first_op; i < s.end_op; ++i) {
          const pdfc::Op& op = content.ops[static_cast<size_t>(i)];
          // Other operators in the segment's range stay, because content after the object may
          // depend on the state they set.
          if (!is_image_op(op.code)) continue;
          removal_.ops.insert(i);
          // Remembered for resource_removals, which later checks whether the name is still drawn
          // elsewhere on the page.
          if (op.code == OpCode::Do && !s.name.empty()) removal_.xobject_names.insert(s.name);
          marked = true;
        }
        if (!marked) break;
        if (s.kind == SegmentKind::ImageXObject) ++result_.images;
        else if (s.kind == SegmentKind::FormRef) ++result_.forms;
        else ++result_.inline_images;
        break;
      }
      case SegmentKind::Shading:
        // Shadings are counted but not removed. One without a box may reach the area, so it is
        // counted too.
        if (!s.has_bbox || overlaps_any_box(bounds, boxes_)) ++result_.shadings_kept;
        break;
      default:
        break;
    }
  }
  return true;
}

// Collects the annotations lying inside the area from two sources, those stored in the file and
// those added in this session. One that merely crosses a box is kept and counted.
void PageRedaction::sort_annotations() {
  PageRec& page = rec();
  // Guards against a second journal entry for the same object, such as a popup that is reached
  // through its parent and also listed itself.
  std::set<QPDFObjGen> taken;
  for_each_stored_annotation(doc_, page_, [&](QPDFObjectHandle entry, QPDFObjectHandle dict) {
    svgscene::Rect rect;
    if (!entry.isIndirect() || !annotation_rect(dict, &rect) || !overlaps_any_box(rect, boxes_)) return;
    if (!inside_any_box(rect, boxes_)) {
      ++result_.annotations_kept;
      return;
    }
    ++result_.annotations;
    if (taken.insert(entry.getObjGen()).second) removal_.file_annots.push_back(entry.getObjGen());
    // Its popup goes too: left behind, it would keep the removed annotation in the file
    // through its /Parent.
    QPDFObjectHandle popup = dict.getKey("/Popup");
    if (popup.isIndirect() && taken.insert(popup.getObjGen()).second) removal_.file_annots.push_back(popup.getObjGen());
  });
  // Session annotations exist as object text, so they are parsed here to read their rectangles.
  ScratchPdf scratch;
  std::vector<int32_t> inside;
  for (int32_t row : page.added_annotations) {
    // Rows that are out of range or no longer alive are skipped, as there is nothing left to
    // switch off.
    if (row < 0 || static_cast<size_t>(row) >= doc_.model.minted.size()) continue;
    const MintedObject& m = doc_.model.minted[static_cast<size_t>(row)];
    if (!m.alive) continue;
    svgscene::Rect rect;
    if (!annotation_rect(scratch.parse(m.text, "pdfm::redact"), &rect) || !overlaps_any_box(rect, boxes_)) continue;
    if (!inside_any_box(rect, boxes_)) {
      ++result_.annotations_kept;
      continue;
    }
    ++result_.annotations;
    if (std::find(inside.begin(), inside.end(), row) == inside.end()) inside.push_back(row);
  }
  // A row that belongs to the family of another row going (its popup, its appearance) goes with
  // that family, and is not switched off twice.
  std::set<int32_t> in_families;
  for (int32_t row : inside) {
    const std::vector<int32_t> family = session_annotation_objects(doc_, row);
    // The first member stands for the row itself and is skipped; otherwise every row would count
    // as part of a family and none would be removed. The family must not be empty.
    in_families.insert(family.begin() + 1, family.end());
  }
  for (int32_t row : inside)
    if (!in_families.count(row)) removal_.minted_annots.push_back(row);
}

// Removes text that marked content repeats in its properties, which would otherwise outlive the
// glyphs or pictures it describes. Needs table_ and removal_.ops filled, so it runs after the
// glyph selection and examine_segments.
bool PageRedaction::strip_marked_content_text(std::string* refusal) {
  std::vector<int32_t> touched;
  for (const auto& [index, entry] : table_) {
    if (std::any_of(entry.edits.begin(), entry.edits.end(), [](const GlyphEdit& e) { return e.inside; }))
      touched.push_back(index);
  }
  // Pictures carry their descriptions in the same keys.
  const pdfc::ContentList& content = rec().content;
  for (int32_t i : removal_.ops)
    if (is_image_op(content.ops[static_cast<size_t>(i)].code)) touched.push_back(i);
  // Sorted for the binary search below.
  std::sort(touched.begin(), touched.end());
  if (touched.empty()) return true;
  for (const pdfc::McSpan& span : segs_.mc_spans) {
    // Finds the first touched operator after the BDC; the span matters if that one comes before
    // its end. With 12 and 40 touched, a span from 5 to 15 finds 12 and is handled, while one from
    // 20 to 30 finds 40 and is skipped. A negative end_op counts as reaching to the end of the
    // content.
    const auto it = std::upper_bound(touched.begin(), touched.end(), span.begin_op);
    if (it == touched.end() || (span.end_op >= 0 && *it >= span.end_op)) continue;
    const pdfc::Op& bdc = content.ops[static_cast<size_t>(span.begin_op)];
    if (bdc.code != OpCode::BDC || bdc.operands.empty()) continue;
    const pdfc::Operand& props = bdc.operands.back();
    // A named list lives in the page's resources, where other spans may use it too, so it is not
    // edited: if it carries text the redaction is refused.
    if (props.kind == pdfc::OperandKind::Name) {
      const pdfi::ResMap& lists = rec().resources().properties;
      const auto found = lists.find(props.value);
      if (found == lists.end()) continue;
      bool carries = false;
      try {
        QPDFObjectHandle dict = doc_.mapped_object(found->second.handle);
        carries = dict.isDictionary() && (dict.hasKey("/ActualText") || dict.hasKey("/Alt") || dict.hasKey("/E"));
      } catch (const std::exception&) {
        carries = true;  // unreadable: it may hold anything
      }
      if (carries) {
        *refusal = "marked content in the redaction area carries its text in a shared property list";
        return false;
      }
      continue;
    }
    if (props.kind != pdfc::OperandKind::Dict) continue;
    bool strip = false;
    // The children alternate between key and value, hence the step of two; a last key without a
    // value is ignored.
    for (size_t k = 0; k + 1 < props.children.size(); k += 2) strip = strip || is_text_key(props.children[k]);
    if (!strip) continue;
    std::string text;
    // Copies the tag and leaves out just the text keys: "/Span << /ActualText (Hi) /MCID 3 >> BDC"
    // becomes "/Span << /MCID 3 >> BDC", which keeps the link to the structure tree.
    for (size_t k = 0; k + 1 < bdc.operands.size(); ++k) text += bdc.operands[k].text + " ";
    text += "<<";
    for (size_t k = 0; k + 1 < props.children.size(); k += 2) {
      if (is_text_key(props.children[k])) continue;
      text += " " + props.children[k].text + " " + props.children[k + 1].text;
    }
    text += " >> BDC\n";
    bdc_rewrites_[span.begin_op] = std::move(text);
  }
  return true;
}

// Without the separator the last token of one piece and the first of the next could be read as
// one.
void PageRedaction::add_piece(const std::string& piece) {
  if (pdfw::needs_separator(built_, piece)) built_ += '\n';
  built_ += piece;
}

// Writes the new content into built_, operator by operator. Removed operators are left out, BDC
// rewrites and edited text are replaced, and the rest is copied from its own text.
bool PageRedaction::rebuild(std::string* refusal) {
  const pdfc::ContentList& content = rec().content;
  built_.clear();
  built_.reserve(pdfc::concat_streams(content).size() + 256);
  for (size_t i = 0; i < content.ops.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (removal_.ops.count(index)) continue;
    const auto rewrite = bdc_rewrites_.find(index);
    if (rewrite != bdc_rewrites_.end()) {
      add_piece(rewrite->second);
      continue;
    }
    const auto edit = table_.find(index);
    // An operator may have an entry in table_ without a glyph inside the area; it is then copied
    // unchanged.
    const int inside = edit == table_.end() ? 0
                                            : static_cast<int>(std::count_if(edit->second.edits.begin(),
                                                                             edit->second.edits.end(),
                                                                             [](const GlyphEdit& e) { return e.inside; }));
    if (inside == 0) {
      add_piece(content.ops[i].text);
      continue;
    }
    std::string replacement, error;
    if (!rewrite_show_op(content.ops[i], *edit->second.run, edit->second.edits, &replacement, &error)) {
      *refusal = error;
      return false;
    }
    result_.glyphs += inside;
    // An empty replacement means that nothing of the operator is left to write.
    if (replacement.empty()) {
      ++result_.ops_dropped;
    } else {
      ++result_.ops_rewritten;
      add_piece(replacement);
    }
  }
  // The block comes after all other operators so that it paints over what was kept. The tail, the
  // bytes after the last operator, goes behind it.
  add_piece(paint_block());
  built_ += content.tail;
  return true;
}

std::string PageRedaction::paint_block() const {
  // Adding 0.0 turns negative zero into plain zero and changes no other value.
  auto num = [](double v) { return pdfc::format_number(v + 0.0); };  // no "-0"
  // The q and Q around the block confine its graphics state, matrix and colour to the block.
  std::string block = "q\n" + gs_name_ + " gs\n";
  const svgscene::Mat3& m = inverse_;
  // The boxes are in page space, but the content may have left another matrix in force. If it
  // ended scaled by 2, the block opens with "0.5 0 0 0.5 0 0 cm", which cancels the scale; an
  // identity matrix needs no cm.
  if (std::fabs(m.a - 1) >= 1e-12 || std::fabs(m.b) >= 1e-12 || std::fabs(m.c) >= 1e-12 ||
      std::fabs(m.d - 1) >= 1e-12 || std::fabs(m.e) >= 1e-12 || std::fabs(m.f) >= 1e-12) {
    block += num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " + num(m.f) + " cm\n";
  }
  block += num(fill_[0]) + " " + num(fill_[1]) + " " + num(fill_[2]) + " rg\n";
  // All boxes form one path filled by the nonzero rule. Their widths and heights are positive, so
  // they wind the same way and overlapping boxes stay filled.
  for (const svgscene::Rect& b : boxes_)
    block += num(b.x0) + " " + num(b.y0) + " " + num(b.x1 - b.x0) + " " + num(b.y1 - b.y0) + " re\n";
  return block + "f\nQ\n";
}

// Entries that take out of the page's resources the XObjects whose every use was removed, so
// that a full rewrite leaves them out of the file unless another page still draws them.
std::vector<JournalEntry> PageRedaction::resource_removals(const pdfc::ContentList& rebuilt) const {
  std::vector<JournalEntry> entries;
  if (removal_.xobject_names.empty()) return entries;
  // Names drawn by the rebuilt content. An XObject drawn both inside and outside the area appears
  // here and keeps its resource.
  std::set<std::string> still_used;
  for (const pdfc::Op& op : rebuilt.ops) {
    if (op.code != OpCode::Do) continue;
    for (const pdfc::Operand& o : op.operands)
      if (o.kind == pdfc::OperandKind::Name) still_used.insert(o.value);
  }
  const PageRec& page = doc_.model.pages[static_cast<size_t>(page_)];
  for (const std::string& name : removal_.xobject_names) {
    if (still_used.count(name) || !page.resources().xobject.count(name)) continue;
    JournalEntry e = pdfw::resource_entry(page, page_, kResXObject, name, ResourceRef(), -1);
    e.res_remove = true;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Nothing on the page is rewritten until every check on the rebuilt content has passed; a failure
// found after the commit undoes the step.
RedactResult PageRedaction::run() {
  std::string reason;
  std::string parse_error;
  if (!doc_.parse_page(page_, &parse_error)) return redact_refusal("content parse failed: " + parse_error);
  // Set early without harm to the refusals below, since each of them returns a new result.
  result_.ok = 1;
  result_.label = "Redact";
  result_.boxes = static_cast<int>(boxes_.size());

  const EndGraphicsState end = end_graphics_state(rec().content);
  if (end.clip) {
    return redact_refusal(
        "the page's content stream ends with a clipping path still in force, so the redaction box could not be "
        "guaranteed to paint over the area");
  }
  // The paint block needs an inverse, which a matrix such as "0 0 0 0 0 0" does not have.
  const double det = end.ctm.a * end.ctm.d - end.ctm.b * end.ctm.c;
  if (!std::isfinite(det) || !end.ctm.invert_absolute(&inverse_))
    return redact_refusal("the graphics state left at the end of the page has a singular matrix");

  text_ = pdft::extract_page_text(doc_, page_, nullptr);
  reason = unlocatable_text(text_);
  if (!reason.empty()) return redact_refusal(reason);
  segs_ = pdfw::segment_page(doc_, page_);
  // Forms that examine_segments will remove whole, found by the same tests: exact extent and
  // inside the area. The glyph selection runs first and has to know them, so the two sets of tests
  // must stay in step.
  RedactBoxes removed_forms;
  for (const pdfc::Segment& s : segs_.segments) {
    if (s.kind != SegmentKind::FormRef || !s.has_bbox || !s.geometric) continue;
    const svgscene::Rect bounds = normalised(s.bbox[0], s.bbox[1], s.bbox[2], s.bbox[3]);
    if (inside_any_box(bounds, boxes_)) removed_forms.push_back(bounds);
  }
  if (!select_redacted_glyphs(text_, boxes_, &table_, &reason, removed_forms)) return redact_refusal(reason);
  if (!examine_segments(&reason)) return redact_refusal(reason);
  sort_annotations();
  if (!strip_marked_content_text(&reason)) return redact_refusal(reason);

  // The paint block's graphics state: one of the page's that is already neutral, else a new one.
  for (const auto& [name, ref] : rec().resources().extgstate) {
    if (neutral_ext_gstate(doc_, ref)) {
      gs_name_ = name;
      break;
    }
  }
  if (gs_name_.empty()) {
    gs_name_ = unique_resource_name(rec().resources().extgstate, "/LM_RDG");
    mint_gs_ = true;
  }
  if (!rebuild(&reason)) return redact_refusal(reason);

  const pdfc::ContentList& before = rec().content;
  // The journal stores parsed operators, so the new bytes are parsed again and must come out the
  // same when joined.
  pdfc::ContentList rebuilt = pdfc::parse_content(built_);
  if (pdfc::concat_streams(rebuilt) != built_) return redact_refusal("the rebuilt content does not round-trip");
  // Compared with the count before, because the page's own content may already hold bad tokens.
  if (rebuilt.problems > before.problems) return redact_refusal("the rebuilt content introduced bad tokens");
  // White space alone after the paint block joins its last operator, which reads nothing new.
  const bool white_tail = std::all_of(before.tail.begin(), before.tail.end(), [](char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  });
  // A tail with more than white space must be read back unchanged; a difference means that the
  // parser now splits the bytes around the paint block in another way.
  if (rebuilt.tail != before.tail && !white_tail)
    return redact_refusal("the rebuilt content re-read the stream's trailing bytes");

  // Every change goes into this one step, so a single undo takes back the whole redaction.
  JournalStep step;
  step.label = "Redact";
  if (mint_gs_) {
    // States each key that neutral_ext_gstate asks for, so a later redaction of the page can reuse
    // it.
    static const std::string kNeutral = "<< /Type /ExtGState /ca 1 /CA 1 /BM /Normal /SMask /None >>";
    std::string error;
    if (!pdfw::mint_resource(doc_, page_, rec(), kResExtGState, gs_name_, kNeutral, "pdfm::redact", &step.entries,
                             &error))
      return redact_refusal("session ExtGState object failed: " + error);
  }
  {
    // Replaces the whole operator list from index 0. `before` refers to the page's live content,
    // so its operators are copied into the entry ahead of the commit.
    JournalEntry e;
    e.kind = JournalEntry::ContentSplice;
    e.splice_page = page_;
    e.splice_first = 0;
    e.splice_removed = before.ops;
    e.splice_inserted = rebuilt.ops;
    e.splice_edited_before = rec().content_edited;
    step.entries.push_back(std::move(e));
  }
  for (const QPDFObjGen& id : removal_.file_annots) step.entries.push_back(stored_removed_entry(page_, id));
  if (!removal_.minted_annots.empty()) {
    std::string error;
    if (!switch_off_session_annotations(doc_, page_, removal_.minted_annots, &step.entries, &error))
      return redact_refusal(error);
  }
  for (JournalEntry& e : resource_removals(rebuilt)) step.entries.push_back(std::move(e));

  Journal& journal = doc_.journal();
  journal.commit(doc_, std::move(step));

  // The page as a reader will see it: not one glyph may remain in the area.
  const pdft::PageText after = pdft::extract_page_text(doc_, page_, nullptr);
  reason = unlocatable_text(after);
  int left = 0;
  for (const pdft::RunGroup& group : after.groups)
    for (const pdft::Run& run : group.runs)
      if (run.has_matrix)
        for (const pdft::Glyph& g : run.glyphs) left += glyph_in_area(run, g, boxes_) ? 1 : 0;
  if (reason.empty() && left != 0) {
    reason = "verification failed: " + std::to_string(left) +
             " glyph(s) still fall inside the redaction area after the rewrite";
  }
  if (!reason.empty()) {
    // Dropping the redo after the undo keeps the failed step from being applied again.
    journal.undo(doc_, nullptr);
    journal.drop_redo();
    return redact_refusal(reason);
  }

  // Set after the verification, so a redaction that was undone does not raise it.
  doc_.model.redaction_applied = true;
  if (result_.paths_kept) result_.notes.push_back("vector art crossing the redaction box was kept (covered by the box, not removed)");
  if (result_.shadings_kept) result_.notes.push_back("a shading under the redaction box was kept (covered by the box, not removed)");
  if (result_.annotations_kept) result_.notes.push_back("an annotation crossing the redaction box was kept");
  result_.notes.push_back("document metadata (/Info, XMP) and file attachments are not touched by this redaction");
  // Moves the result out, which leaves this object spent.
  return std::move(result_);
}

// Compares with a small tolerance, so 0.5 and 0.5000001 count as the same colour.
bool same_fill(const RedactMark& a, const RedactMark& b) {
  return std::fabs(a.r - b.r) < 1e-6 && std::fabs(a.g - b.g) < 1e-6 && std::fabs(a.b - b.b) < 1e-6;
}

// Undoes the steps committed since the journal stood at `cursor` and forgets them.
void undo_back_to(Doc& doc, int32_t cursor) {
  Journal& journal = doc.journal();
  // Also stops when an undo fails, which would otherwise loop without end.
  while (journal.cursor > cursor && journal.undo(doc, nullptr)) {
  }
  journal.drop_redo();
}

}  // namespace

// The one list of counters that RedactResult::add goes through; a counter left out here would be
// lost when several redactions are summed.
const std::vector<RedactCounter>& redact_counters() {
  static const std::vector<RedactCounter> counters = {
      {"boxes", &RedactResult::boxes},
      {"glyphs", &RedactResult::glyphs},
      {"ops_rewritten", &RedactResult::ops_rewritten},
      {"ops_dropped", &RedactResult::ops_dropped},
      {"paths", &RedactResult::paths},
      {"paths_kept", &RedactResult::paths_kept},
      {"images", &RedactResult::images},
      {"inline_images", &RedactResult::inline_images},
      {"forms", &RedactResult::forms},
      {"shadings_kept", &RedactResult::shadings_kept},
      {"annotations", &RedactResult::annotations},
      {"annotations_kept", &RedactResult::annotations_kept},
  };
  return counters;
}

// Adds another redaction to this one. Equal notes are kept once, so the metadata note that every
// run leaves does not repeat for each colour.
void RedactResult::add(const RedactResult& other) {
  ok = 1;
  label = other.label;
  for (const RedactCounter& c : redact_counters()) this->*c.member += other.*c.member;
  for (const std::string& note : other.notes)
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
}

std::string RedactResult::summary() const {
  if (!ok) return error;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%d box(es): %d glyph(s) removed (%d op(s) rewritten, %d dropped), %d path(s), %d image(s), %d inline "
                "image(s), %d form(s), %d annotation(s) removed",
                boxes, glyphs, ops_rewritten, ops_dropped, paths, images, inline_images, forms, annotations);
  std::string out = buf;
  if (paths_kept) out += "; " + std::to_string(paths_kept) + " path(s) crossing the box kept";
  if (annotations_kept) out += "; " + std::to_string(annotations_kept) + " annotation(s) crossing the box kept";
  if (shadings_kept) out += "; " + std::to_string(shadings_kept) + " shading(s) kept";
  return out;
}

// Follows the operators that change the matrix or the clip and returns what is in force after the
// last one. Operators inside a form XObject are not followed.
EndGraphicsState end_graphics_state(const pdfc::ContentList& list) {
  EndGraphicsState st;
  std::vector<std::pair<svgscene::Mat3, bool>> saved;
  bool pending_clip = false;
  for (const pdfc::Op& op : list.ops) {
    switch (op.code) {
      case OpCode::q:
        saved.emplace_back(st.ctm, st.clip);
        break;
      case OpCode::Q:
        // A Q without a matching q is ignored and leaves the state as it is.
        if (!saved.empty()) {
          st.ctm = saved.back().first;
          st.clip = saved.back().second;
          saved.pop_back();
        }
        break;
      case OpCode::cm: {
        double m[6];
        // The new matrix acts before those already in force: after a scale by 2, a shift of 5
        // moves the drawing by 10. A cm with fewer than six operands or a non-finite number is
        // ignored.
        if (op.operands.size() >= 6 && pdfc::last_numbers(op, 6, m) &&
            std::all_of(m, m + 6, [](double v) { return std::isfinite(v); }))
          st.ctm = st.ctm * svgscene::Mat3{m[0], m[1], m[2], m[3], m[4], m[5]};
        break;
      }
      case OpCode::W:
      case OpCode::W_star:
        // W and W* take effect at the next path-painting operator, so "re W n" sets the clip at
        // the n. A q and Q around it restore the earlier clip.
        pending_clip = true;
        break;
      default:
        if (pending_clip && is_path_paint(op.code)) {
          st.clip = true;
          pending_clip = false;
        }
        break;
    }
  }
  return st;
}

// With "/LM_RDG" and "/LM_RDG1" taken, the result is "/LM_RDG2".
std::string unique_resource_name(const pdfi::ResMap& map, const std::string& base) {
  if (!map.count(base)) return base;
  for (int i = 1; i <= 99999; ++i) {
    std::string name = base + std::to_string(i);
    if (!map.count(name)) return name;
  }
  return base + "_x";
}

// Checks all input before the page is touched; one bad rectangle refuses the whole call.
RedactResult redact(Doc& doc, int page, const std::vector<svgscene::Rect>& boxes, double r, double g, double b) {
  std::string reason;
  if (!page_can_be_redacted(doc, page, &reason)) return redact_refusal(reason);
  RedactBoxes normal;
  normal.reserve(boxes.size());
  for (const svgscene::Rect& box : boxes) {
    const svgscene::Rect n = normalised(box.x0, box.y0, box.x1, box.y1);
    // The negated comparisons refuse boxes without area. They also catch a NaN that normalising
    // has hidden: from 5 and NaN, min and max both yield 5, which leaves no width.
    if (!std::isfinite(n.x0) || !std::isfinite(n.y0) || !std::isfinite(n.x1) || !std::isfinite(n.y1) ||
        !(n.x1 > n.x0) || !(n.y1 > n.y0))
      return redact_refusal("a redaction rectangle is degenerate or not finite");
    normal.push_back(n);
  }
  if (normal.empty()) return redact_refusal("no redaction area was given");
  for (double c : {r, g, b})
    if (!std::isfinite(c) || c < 0 || c > 1) return redact_refusal("the fill colour is not a DeviceRGB triple in 0..1");
  // The temporary refers to `normal`, which lives until run has returned.
  return PageRedaction(doc, page, normal, r, g, b).run();
}

RedactResult redact_box(Doc& doc, int page, const svgscene::Rect& box, double r, double g, double b) {
  return redact(doc, page, std::vector<svgscene::Rect>{box}, r, g, b);
}

RedactResult apply_redaction_marks(Doc& doc, int page) {
  RedactResult failed;
  failed.label = "Apply Redactions";
  if (!page_can_be_redacted(doc, page, &failed.error)) return failed;
  const std::vector<RedactMark> marks = redactmark(doc, page);
  if (marks.empty()) {
    failed.error = "pdf: the page has no redaction marks to apply";
    return failed;
  }
  Journal& journal = doc.journal();
  // The point to return to. Any later failure undoes back to here, which also brings back the
  // marks already removed.
  const int32_t start = journal.cursor;
  for (const RedactMark& mark : marks) {
    std::string error;
    if (!remove_redaction_mark(doc, page, mark, &error)) {
      undo_back_to(doc, start);
      failed.error = error.empty() ? "pdf: a redaction mark could not be removed" : error;
      return failed;
    }
  }
  // Marks of one fill colour are one redaction, in the order the colours first appear.
  std::vector<std::pair<const RedactMark*, RedactBoxes>> groups;
  for (const RedactMark& mark : marks) {
    // Searches the groups so far for the same fill. Red, black, red gives two groups, with the
    // boxes of both red marks in the first.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& gr) { return same_fill(*gr.first, mark); });
    if (it == groups.end()) {
      // Points into `marks`, which must therefore not change while the groups are in use.
      groups.emplace_back(&mark, RedactBoxes());
      it = groups.end() - 1;
    }
    it->second.insert(it->second.end(), mark.boxes.begin(), mark.boxes.end());
  }
  RedactResult total;
  for (const auto& [first, boxes] : groups) {
    // Each group commits a step of its own, so a later group works on content the earlier ones
    // have rewritten.
    const RedactResult one = redact(doc, page, boxes, first->r, first->g, first->b);
    if (!one.ok) {
      undo_back_to(doc, start);
      failed.error = one.error;
      return failed;
    }
    total.add(one);
  }
  // Counts the steps for the removed marks and the redactions together; merged, they are undone in
  // one go.
  const int32_t steps = journal.cursor - start;
  if (steps > 1) journal.merge_last(static_cast<size_t>(steps), "Apply Redactions");
  // add copied the label of the single redactions, so the label of the whole action is set last.
  total.ok = 1;
  total.label = "Apply Redactions";
  return total;
}

}  // namespace pdfm
