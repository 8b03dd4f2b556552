/*
 * Checks an edit on a candidate before the page's content changes: verify_and_commit joins the
 * operator texts around the replacement into one byte string, parses and segments it, and compares
 * the result with the Prepared page's segmentation. Segments are paired by text from both ends,
 * their states are compared by same_state, and the edit's own verifier then looks at the
 * candidate. Only after that does the journal apply the step, which is undone and redone once with
 * the bytes compared each time. The Prepared must still describe the page, because its segments,
 * states and bytes are the "before" side and the content that restore_content falls back to.
 */
#include "edit/objects/verify.h"

#include "edit/objects/authoring.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace pdfw {
namespace {

using pdfc::OpCode;

// NUL counts as white space in PDF and vertical tab does not, so std::isspace would give different
// answers.
bool is_pdf_space(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Null for an index out of range. The pointer goes into the pages vector, so it holds only while
// that vector is not resized.
pdfm::PageRec* page_of(pdfm::Doc& doc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return nullptr;
  return &doc.model.pages[static_cast<size_t>(page)];
}

// T* shows nothing, but it moves by the leading, so it depends on the text state as the show
// operators do.
bool op_uses_text_state(OpCode c) {
  return c == OpCode::T_star || c == OpCode::Tj || c == OpCode::TJ || c == OpCode::quote || c == OpCode::dquote;
}

// Whether two segments' operator texts join to the same bytes, compared without joining them.
bool same_text(const pdfc::ContentList& la, const pdfc::Segment& a, const pdfc::ContentList& lb, const pdfc::Segment& b) {
  auto end_of = [](const pdfc::ContentList& l, const pdfc::Segment& s) {
    return static_cast<size_t>(std::clamp<int64_t>(s.end_op, 0, static_cast<int64_t>(l.ops.size())));
  };
  // A negative first_op is raised to 0 and an end past the list is cut to its size, so odd ranges
  // never index outside ops.
  size_t ia = static_cast<size_t>(std::max(a.first_op, 0)), ib = static_cast<size_t>(std::max(b.first_op, 0));
  const size_t ea = end_of(la, a), eb = end_of(lb, b);
  size_t pa = 0, pb = 0;  // positions inside the current operators' texts
  // Operator boundaries need not coincide. With "ab" "c" against "abc", the first round compares 2
  // bytes, the left side moves to its next operator, the second round compares 1 byte, and both
  // sides run out together. Operators with empty text are skipped.
  for (;;) {
    while (ia < ea && pa == la.ops[ia].text.size()) ++ia, pa = 0;
    while (ib < eb && pb == lb.ops[ib].text.size()) ++ib, pb = 0;
    if (ia >= ea || ib >= eb) return ia >= ea && ib >= eb;
    const std::string& ta = la.ops[ia].text;
    const std::string& tb = lb.ops[ib].text;
    const size_t n = std::min(ta.size() - pa, tb.size() - pb);
    if (ta.compare(pa, n, tb, pb, n) != 0) return false;
    pa += n;
    pb += n;
  }
}

// The page content as it is, with `replacement` in place of [begin, end).
std::string candidate_bytes(const pdfc::ContentList& list, int32_t begin, int32_t end,
                            const std::vector<pdfc::Op>& replacement) {
  // An upper bound for the reserve only: the operators being replaced are counted too.
  size_t size = list.tail.size();
  for (const pdfc::Op& op : list.ops) size += op.text.size();
  for (const pdfc::Op& op : replacement) size += op.text.size();
  std::string out;
  out.reserve(size);
  out += ops_text(list, 0, begin);
  for (const pdfc::Op& op : replacement) out += op.text;
  out += ops_text(list, end, static_cast<int32_t>(list.ops.size()));
  out += list.tail;
  return out;
}

// Puts the page's content back to the bytes it was prepared from, with its edited flag.
void restore_content(pdfm::PageRec& page, const std::string& bytes, bool edited) {
  // Parsing comes first, so if it throws, the page has not been altered yet.
  pdfc::ContentList parsed = pdfc::parse_content(bytes);
  page.content.edit().ops = std::move(parsed.ops);
  page.content.edit().tail = std::move(parsed.tail);
  page.content_edited = edited;
}

WbResult verify_failed(const std::string& detail) { return WbResult::refused(Refusal::verify_failed, detail); }

// The nouns an insertion's refusals name its object by.
struct InsertNouns {
  const char* plural_of;  // "more than one ..."
  const char* placed;     // "did not segment as ..."
  const char* one_new;    // "beyond the one new ..."
};

// The callable runs later, so it captures copies of the name, nouns and numbers. `new_oid` is
// captured as a pointer and must outlive the callable. `census` is the number of selectable
// objects before the insertion.
FamilyVerifier verify_insert(pdfc::SegmentKind kind, InsertNouns nouns, int32_t at, int32_t count, int32_t census,
                             const std::string& name, const pdfc::Box* rect, std::string* new_oid) {
  const bool check_rect = rect != nullptr;
  const pdfc::Box want = rect ? *rect : pdfc::Box{};
  return [=](const pdfc::ContentList&, const pdfc::Segmentation& segs, WbResult& result) {
    const pdfc::Segment* found = nullptr;
    int32_t selectable = 0;
    for (const pdfc::Segment& s : segs.segments) {
      if (is_content_object_kind(s.kind)) ++selectable;
      // The segment must lie wholly inside the inserted operators: with at 10 and count 4, one
      // spanning 10 to 14 counts, while one spanning 9 to 14 has merged with older content and
      // does not.
      if (s.kind != kind || s.first_op < at || s.end_op > at + count) continue;
      if (found) {
        result = verify_failed(std::string("inserted ops segmented as more than one ") + nouns.plural_of);
        return false;
      }
      found = &s;
    }
    if (!found || found->name != name) {
      result = verify_failed(std::string("inserted ops did not segment as the placed ") + nouns.placed);
      return false;
    }
    // Catches side effects on other objects. With a census of 7, an insertion that also splits an
    // existing object in two gives 9 instead of 8.
    if (selectable != census + 1) {
      result = verify_failed(std::string("insert changed the selectable census beyond the one new ") + nouns.one_new);
      return false;
    }
    if (check_rect) {
      bool covers = found->has_bbox;
      // Each edge is compared with an absolute tolerance; a NaN edge fails the comparison and so
      // refuses.
      for (size_t i = 0; covers && i < 4; ++i) covers = std::fabs(found->bbox[i] - want[i]) <= 0.01;
      if (!covers) {
        result = verify_failed("placed image does not cover the requested rect");
        return false;
      }
    }
    // Written only after the last check, so a refused insertion leaves the caller's string as it
    // was.
    if (new_oid) *new_oid = found->oid;
    return true;
  };
}

}  // namespace

pdfc::GStateSnapshot state_in_force(const pdfc::Segmentation& segs, const pdfc::SegmentContext& ctx, int32_t index) {
  pdfc::GStateSnapshot st = state_at_range_start(segs, ctx.initial, index);
  // An index equal to the segment count is allowed and means the end of the content, which is why
  // the bound is <= and the lookup uses index - 1.
  if (index > 0 && static_cast<size_t>(index) <= segs.segments.size() &&
      segs.segments[static_cast<size_t>(index) - 1].clips) {
    // The scan does not stop at the first hit: if one segment owns several records, the last of
    // them becomes the clip in force.
    for (const pdfc::ClipRec& rec : segs.clip_recs)
      if (rec.segment == index - 1) st.clip_id = rec.id;
  }
  return st;
}

// --- resource overlay -------------------------------------------------------------------------

ResourceOverlay::ResourceOverlay(pdfm::Doc& doc, const std::vector<pdfm::JournalEntry>& entries)
    : doc_(doc), entries_(entries) {
  // Entries are applied in order, so a later entry for the same name wins. They are kept by
  // reference and read again by the destructor, so the vector must outlive the overlay.
  for (const pdfm::JournalEntry& e : entries_) {
    if (e.kind != pdfm::JournalEntry::PageResource) continue;
    pdfm::PageRec* page = page_of(doc_, e.res_page);
    if (!page) continue;
    pdfi::ResMap& map = page_resource_map(*page, e.res_category);
    if (e.res_remove) {
      map.erase(e.res_name);
    } else {
      map[e.res_name] = e.res_after;
    }
  }
}

ResourceOverlay::~ResourceOverlay() {
  if (released_) return;
  // Walked backwards so that each name ends at the value recorded by its earliest entry. If one
  // entry adds a name and a second rebinds it, the second's "before" is put back first, and then
  // the name is erased.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const pdfm::JournalEntry& e = *it;
    if (e.kind != pdfm::JournalEntry::PageResource) continue;
    pdfm::PageRec* page = page_of(doc_, e.res_page);
    if (!page) continue;
    pdfi::ResMap& map = page_resource_map(*page, e.res_category);
    if (e.res_had_before)
      map[e.res_name] = e.res_before;
    else
      map.erase(e.res_name);
  }
}

// --- texts and numbers ------------------------------------------------------------------------

std::string ops_text(const pdfc::ContentList& list, int32_t begin, int32_t end) {
  std::string out;
  begin = std::max(begin, 0);
  // Out-of-range bounds are clamped: -1 to 9 on a list of 5 operators gives all 5. The minimum is
  // taken in 64 bits so that the list size is not narrowed before the comparison.
  end = static_cast<int32_t>(std::min<int64_t>(end, static_cast<int64_t>(list.ops.size())));
  for (int32_t i = begin; i < end; ++i) out += list.ops[static_cast<size_t>(i)].text;
  return out;
}

std::string segment_text(const pdfc::ContentList& list, const pdfc::Segment& seg) {
  return ops_text(list, seg.first_op, seg.end_op);
}

std::string trim_pdf_space(std::string_view text) {
  // For text that is all white space the first loop reaches the end, the second stops at once, and
  // the result is empty.
  size_t a = 0, b = text.size();
  while (a < b && is_pdf_space(text[a])) ++a;
  while (b > a && is_pdf_space(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

namespace {

// The same operators, whitespace at either end aside: a splice of authored text can leave a line
// feed on the other side of a segment boundary than a fresh parse of the same bytes puts it.
bool same_object_text(const pdfc::ContentList& la, const pdfc::Segment& a, const pdfc::ContentList& lb,
                      const pdfc::Segment& b) {
  // The byte walk needs no allocation and goes first; the joined strings are built only when it
  // fails. White space inside the text still counts as a difference.
  return same_text(la, a, lb, b) || trim_pdf_space(segment_text(la, a)) == trim_pdf_space(segment_text(lb, b));
}

}  // namespace

bool nearly_equal(double a, double b) {
  // The absolute bound serves values near zero, the relative one large values: 1000000 and
  // 1000000.0005 differ by 0.0005, which is within 0.001. NaN equals nothing, itself included.
  const double d = std::fabs(a - b);
  return d <= 1e-9 || d <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
  // The size test also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!nearly_equal(a[i], b[i])) return false;
  return true;
}

bool same_matrix(const pdfc::Matrix& a, const pdfc::Matrix& b) {
  return nearly_equal(a.a, b.a) && nearly_equal(a.b, b.b) && nearly_equal(a.c, b.c) && nearly_equal(a.d, b.d) &&
         nearly_equal(a.e, b.e) && nearly_equal(a.f, b.f);
}

bool same_paint(const pdfc::Paint& a, const pdfc::Paint& b) {
  return a.kind == b.kind && a.cs_name == b.cs_name && same_numbers(a.comps, b.comps) && a.pattern == b.pattern;
}

// --- state comparison -------------------------------------------------------------------------

bool same_clip_chain(const StateSide& a, const StateSide& b) {
  // Clip ids are 1-based: id 3 is clip_recs[2], and an id below 1 means no clip. Null comes back
  // both for no clip and for an id beyond the records.
  auto rec = [](const pdfc::Segmentation& segs, int32_t id) -> const pdfc::ClipRec* {
    if (id < 1 || static_cast<size_t>(id) > segs.clip_recs.size()) return nullptr;
    return &segs.clip_recs[static_cast<size_t>(id) - 1];
  };
  int32_t ia = a.state.clip_id, ib = b.state.clip_id;
  // A chain is at most as long as the clip records; the bound also ends a malformed cycle.
  size_t hops = std::max(a.segs.clip_recs.size(), b.segs.clip_recs.size()) + 1;
  while (hops-- > 0) {
    const pdfc::ClipRec* ra = rec(a.segs, ia);
    const pdfc::ClipRec* rb = rec(b.segs, ib);
    // Chains must end on the same hop, so one that is a clip longer differs. The last test keeps a
    // chain that ended properly from matching one that ran into an id beyond the records.
    if (!ra || !rb) return !ra && !rb && (ia < 1) == (ib < 1);
    if (ra->even_odd != rb->even_odd) return false;
    if (ra->segment < 0 || static_cast<size_t>(ra->segment) >= a.segs.segments.size() || rb->segment < 0 ||
        static_cast<size_t>(rb->segment) >= b.segs.segments.size())
      return false;
    const pdfc::Segment& sa = a.segs.segments[static_cast<size_t>(ra->segment)];
    const pdfc::Segment& sb = b.segs.segments[static_cast<size_t>(rb->segment)];
    // A clip is identified by the text of the segment that installs it together with the matrix
    // there. The same "0 0 10 10 re" clips a region twice as wide and high under a scale of 2, so
    // the text alone would not do.
    if (!same_object_text(a.list, sa, b.list, sb)) return false;
    if (!same_matrix(sa.state.ctm, sb.state.ctm)) return false;
    ia = ra->parent;
    ib = rb->parent;
  }
  // The hop bound ran out without reaching an end, so the chains are not taken as equal.
  return false;
}

bool same_state(const StateSide& a, const StateSide& b, bool text_state) {
  const pdfc::GStateSnapshot& x = a.state;
  const pdfc::GStateSnapshot& y = b.state;
  if (!same_matrix(x.ctm, y.ctm)) return false;
  if (!same_paint(x.fill, y.fill) || !same_paint(x.stroke, y.stroke)) return false;
  if (!nearly_equal(x.fill_alpha, y.fill_alpha) || !nearly_equal(x.stroke_alpha, y.stroke_alpha)) return false;
  // Names are compared as strings: two ExtGState names with equal contents still count as
  // different states.
  if (x.blend_mode != y.blend_mode || x.gs_name != y.gs_name) return false;
  if (!nearly_equal(x.line_width, y.line_width) || x.line_cap != y.line_cap || x.line_join != y.line_join ||
      !nearly_equal(x.miter_limit, y.miter_limit) || !same_numbers(x.dash, y.dash) ||
      !nearly_equal(x.dash_phase, y.dash_phase))
    return false;
  // Font and size are compared even without `text_state`, which adds only the spacing, scale,
  // leading, rise and render mode.
  if (x.font_name != y.font_name || !nearly_equal(x.font_size, y.font_size)) return false;
  if (text_state &&
      (!nearly_equal(x.char_spacing, y.char_spacing) || !nearly_equal(x.word_spacing, y.word_spacing) ||
       !nearly_equal(x.horiz_scale, y.horiz_scale) || !nearly_equal(x.leading, y.leading) ||
       !nearly_equal(x.text_rise, y.text_rise) || x.render_mode != y.render_mode))
    return false;
  // This walk reads operator texts, so it is reached only once the field comparisons have passed.
  return same_clip_chain(a, b);
}

bool same_state(const SegmentSide& a, const SegmentSide& b) {
  // A bad index counts as different, so callers refuse instead of accepting a comparison that
  // never took place.
  if (a.index < 0 || b.index < 0 || static_cast<size_t>(a.index) >= a.segs.segments.size() ||
      static_cast<size_t>(b.index) >= b.segs.segments.size())
    return false;
  const pdfc::Segment& sa = a.segs.segments[static_cast<size_t>(a.index)];
  const pdfc::Segment& sb = b.segs.segments[static_cast<size_t>(b.index)];
  if (!same_state(StateSide{a.list, a.segs, sa.state}, StateSide{b.list, b.segs, sb.state})) return false;
  // Unless both segments are Text, the recorded states alone decide.
  if (sa.kind != pdfc::SegmentKind::Text || sb.kind != pdfc::SegmentKind::Text) return true;
  // Walk both text objects in step from the states they begin under.
  if (sa.end_op - sa.first_op != sb.end_op - sb.first_op) return false;
  // The walk starts from the state before each segment, not the recorded one, because operators
  // inside the text object change the state as they go. Each side keeps its own saved stack and
  // overflow count.
  pdfc::GStateSnapshot xa = state_in_force(a.segs, a.ctx, a.index);
  pdfc::GStateSnapshot xb = state_in_force(b.segs, b.ctx, b.index);
  std::vector<pdfc::GStateSnapshot> saved_a, saved_b;
  size_t over_a = 0, over_b = 0;
  for (int32_t k = 0; k < sa.end_op - sa.first_op; ++k) {
    const size_t ia = static_cast<size_t>(sa.first_op + k), ib = static_cast<size_t>(sb.first_op + k);
    if (ia >= a.list.ops.size() || ib >= b.list.ops.size()) return false;
    const pdfc::Op& oa = a.list.ops[ia];
    const pdfc::Op& ob = b.list.ops[ib];
    if (oa.code != ob.code) return false;
    // Each operator is applied before the comparison, so the values it sets itself are included.
    pdfc::apply_state_op(oa, xa, saved_a, &over_a, a.ctx);
    pdfc::apply_state_op(ob, xb, saved_b, &over_b, b.ctx);
    // Differences matter only where text state is used: an inherited Tc of 2 against 0 is ignored
    // if both objects set Tc before their first Tj, and is caught at that Tj otherwise.
    if (op_uses_text_state(oa.code) && !same_state(StateSide{a.list, a.segs, xa}, StateSide{b.list, b.segs, xb}, true))
      return false;
  }
  return true;
}

FamilyVerifier verify_copy(int32_t source_index, pdfc::SegmentKind kind, const pdfc::SegmentContext& ctx,
                           std::string* new_oid) {
  // The callable keeps only this address, so the context passed in, like `new_oid`, must stay
  // alive until the verifier has run.
  const pdfc::SegmentContext* context = &ctx;
  return [source_index, kind, context, new_oid](const pdfc::ContentList& list, const pdfc::Segmentation& segs,
                                                WbResult& result) {
    const size_t i = static_cast<size_t>(source_index);
    // The copy sits at i + 1, so the source must not be the last segment. For an index of -1 the
    // cast makes i + 1 wrap to 0, and only the sign test catches it.
    if (source_index < 0 || i + 1 >= segs.segments.size()) {
      result = WbResult::refused(Refusal::verify_failed, "copy did not segment");
      return false;
    }
    if (segs.segments[i].kind != kind || segs.segments[i + 1].kind != kind) {
      result = WbResult::refused(Refusal::verify_failed, "copy segmented as a different kind");
      return false;
    }
    // Both sides come from the candidate: the source is compared with its copy, not with its own
    // earlier state.
    if (!same_state(SegmentSide{list, segs, *context, source_index}, SegmentSide{list, segs, *context, source_index + 1})) {
      result = WbResult::refused(Refusal::gstate_mismatch, "the copy would render under a different state");
      return false;
    }
    if (new_oid) *new_oid = segs.segments[i + 1].oid;
    return true;
  };
}

FamilyVerifier verify_image_insert(int32_t at, int32_t count, int32_t census, const std::string& name,
                                   const pdfc::Box& rect, std::string* new_oid) {
  return verify_insert(pdfc::SegmentKind::ImageXObject, {"image", "ImageXObject", "image"}, at, count, census, name,
                       &rect, new_oid);
}

FamilyVerifier verify_form_insert(int32_t at, int32_t count, int32_t census, const std::string& name,
                                  std::string* new_oid) {
  return verify_insert(pdfc::SegmentKind::FormRef, {"form", "FormRef", "form"}, at, count, census, name, nullptr,
                       new_oid);
}

// --- verify and commit ------------------------------------------------------------------------

WbResult verify_and_commit(pdfm::Doc& doc, int page, const Prepared& prep, int32_t begin, int32_t end,
                           std::vector<pdfc::Op> replacement, const std::string& label,
                           const FamilyVerifier& verifier, int32_t skip, const std::vector<pdfm::JournalEntry>* extra) {
  pdfm::PageRec* rec = page_of(doc, page);
  // The indices, states and bytes in `prep` belong to one page record, so any other page is
  // refused before they are used.
  if (!rec || rec != prep.page) return verify_failed("internal: bad op window");
  std::unique_ptr<ResourceOverlay> overlay;
  // Must be in place before the candidate is segmented, so that newly added resource names
  // resolve. Each early return below destroys it and so takes the names out again.
  if (extra && !extra->empty()) overlay = std::make_unique<ResourceOverlay>(doc, *extra);

  const pdfc::ContentList& current = rec->content;
  const int64_t op_count = static_cast<int64_t>(current.ops.size());
  // begin == end == op_count is valid and appends at the end of the content.
  if (begin < 0 || end < begin || end > op_count) return verify_failed("internal: bad op window");

  // The candidate reads back as itself and adds no token errors.
  const std::string bytes = candidate_bytes(current, begin, end, replacement);
  pdfc::ContentList cand;
  try {
    cand = pdfc::parse_content(bytes);
  } catch (const std::exception&) {
    return verify_failed("candidate does not round-trip");
  }
  // Parsing must keep each byte, because these same bytes are the yardstick after the commit and
  // after the redo.
  if (pdfc::concat_streams(cand) != bytes) return verify_failed("candidate does not round-trip");
  // Compared with the page's own count, so content that already had bad tokens can still be
  // edited.
  if (cand.problems > current.problems) return verify_failed("candidate introduced bad tokens");

  // Uses the same context as the earlier segmentation, so differences come from the edit and not
  // from the starting state.
  const pdfc::Segmentation segs = pdfc::segment(cand, prep.ctx);
  const std::vector<pdfc::Segment>& before = prep.segs.segments;
  const std::vector<pdfc::Segment>& after = segs.segments;
  const size_t nb = before.size(), nc = after.size();

  // Align the two segmentations by their texts, from the front and from the back.
  size_t P = 0;
  while (P < nb && P < nc && same_object_text(current, before[P], cand, after[P])) ++P;
  // The suffix may use only segments the prefix left over, so none is paired twice. Before A B C
  // and after A X C give P = 1 and S = 1, leaving B; before A A and after A A A give P = 2 and S =
  // 0.
  size_t S = 0;
  while (S < nb - P && S < nc - P && same_object_text(current, before[nb - 1 - S], cand, after[nc - 1 - S])) ++S;

  // Bytes may change only in the touched objects and their immediate neighbours.
  int64_t lo = -1, hi = -1;
  for (size_t i = 0; i < nb; ++i) {
    const pdfc::Segment& s = before[i];
    // An insertion touches the segments on both sides: at operator 5, both [2, 5) and [5, 8)
    // count. A replacement touches only segments that overlap its half-open window.
    const bool touched = begin == end ? (s.first_op <= begin && begin <= s.end_op) : (s.end_op > begin && s.first_op < end);
    if (!touched) continue;
    if (lo < 0) lo = static_cast<int64_t>(i);
    hi = static_cast<int64_t>(i);
  }
  // The window meets no segment, so the whole page counts as touched. On a page without segments
  // hi becomes -1 and the loop below has nothing to visit.
  if (lo < 0) {
    lo = 0;
    hi = static_cast<int64_t>(nb) - 1;
  }
  for (size_t i = P; i + S < nb; ++i) {
    const int64_t k = static_cast<int64_t>(i);
    // One neighbour on each side may change, since a splice can move bytes across a boundary. If
    // only segment 4 is touched, 3 to 5 may differ, while a change in 6 is refused.
    if (k < lo - 1 || k > hi + 1) return verify_failed("untouched CObj '" + before[i].oid + "' would change bytes");
  }

  // Untouched objects keep their state.
  for (size_t i = 0; i < P; ++i) {
    // The edited object may keep its text while its state changes, as when only the cm in front of
    // it is rewritten, so it is exempt.
    if (static_cast<int64_t>(i) == skip) continue;
    const int32_t k = static_cast<int32_t>(i);
    if (!same_state(SegmentSide{current, prep.segs, prep.ctx, k}, SegmentSide{cand, segs, prep.ctx, k}))
      return WbResult::refused(Refusal::gstate_mismatch, "state drift at untouched '" + before[i].oid + "'");
  }
  for (size_t j = 1; j <= S; ++j) {
    // Suffix segments have different indices on the two sides: with 5 segments before and 6 after,
    // j = 1 compares index 4 with index 5.
    const size_t bi = nb - j, ci = nc - j;
    if (static_cast<int64_t>(bi) == skip) continue;
    if (!same_state(SegmentSide{current, prep.segs, prep.ctx, static_cast<int32_t>(bi)},
                    SegmentSide{cand, segs, prep.ctx, static_cast<int32_t>(ci)}))
      return WbResult::refused(Refusal::gstate_mismatch, "state drift at untouched '" + before[bi].oid + "'");
  }

  if (verifier) {
    WbResult family;
    if (!verifier(cand, segs, family)) {
      if (family.code == Refusal::none) return verify_failed("family-specific check failed");
      // A verifier that returned false must not hand back a result marked ok.
      family.ok = false;
      return family;
    }
  }

  // Commit: the extra entries, then the splice.
  pdfm::JournalStep step;
  step.label = label;
  if (extra) step.entries = *extra;
  pdfm::JournalEntry splice;
  splice.kind = pdfm::JournalEntry::ContentSplice;
  splice.splice_page = page;
  splice.splice_first = begin;
  // `current` refers to the live page, so the removed operators have to be copied before the
  // commit replaces them.
  splice.splice_removed.assign(current.ops.begin() + begin, current.ops.begin() + end);
  // The replacement is moved away here; later checks rely on `bytes`.
  splice.splice_inserted = std::move(replacement);
  const bool edited_before = rec->content_edited;
  splice.splice_edited_before = edited_before;
  step.entries.push_back(std::move(splice));
  pdfm::Journal& journal = doc.journal();
  try {
    journal.commit(doc, std::move(step));
  } catch (const std::exception& e) {
    // The overlay has not been released at this point, so returning also unbinds the added names.
    return verify_failed(std::string("journal commit failed: ") + e.what());
  }
  // The committed entries now hold the bindings; without the release, the destructor would pull
  // the names out from under the new content.
  if (overlay) overlay->release();

  // From here a refusal takes the step back out. An undo or redo that throws has changed
  // nothing; the page's bytes are then put back by hand.
  auto take_out = [&](const std::string& detail) {
    try {
      if (static_cast<size_t>(journal.cursor) == journal.steps.size() && journal.cursor > 0) journal.undo(doc, nullptr);
    } catch (const std::exception&) {
      restore_content(*rec, prep.content_bytes, edited_before);
      journal.steps.pop_back();
      journal.cursor = static_cast<int32_t>(journal.steps.size());
    }
    // An undone step would otherwise stay behind as something to redo.
    journal.drop_redo();
    return verify_failed(detail);
  };
  if (pdfc::concat_streams(rec->content) != bytes) return take_out("applied model does not serialize to the candidate bytes");

  bool undone = false;
  try {
    undone = journal.undo(doc, nullptr);
  } catch (const std::exception&) {
    return take_out("undo probe did not restore byte-identical content");
  }
  if (!undone) {
    journal.drop_redo();
    return verify_failed("undo probe: nothing to undo");
  }
  // The edited flag is part of what undo must bring back, so matching bytes alone are not enough.
  if (pdfc::concat_streams(rec->content) != prep.content_bytes || rec->content_edited != edited_before) {
    // No step is left to undo what this undo left behind: put the prepared bytes back.
    restore_content(*rec, prep.content_bytes, edited_before);
    journal.drop_redo();
    return verify_failed("undo probe did not restore byte-identical content");
  }

  bool redone = false;
  try {
    redone = journal.redo(doc, nullptr);
  } catch (const std::exception&) {
    redone = false;
  }
  if (!redone || pdfc::concat_streams(rec->content) != bytes) {
    // A redo that failed leaves the undone content, already compared above. Only one that landed
    // on other bytes has to be taken back.
    if (redone) {
      try {
        journal.undo(doc, nullptr);
      } catch (const std::exception&) {
        restore_content(*rec, prep.content_bytes, edited_before);
      }
    }
    journal.drop_redo();
    return verify_failed("redo did not land on the candidate bytes");
  }
  // The step is applied again after the redo. This result carries just the label; an id found by a
  // verifier went out through its own pointer.
  return WbResult::success(label);
}

}  // namespace pdfw
