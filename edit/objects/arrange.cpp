/*
 * Deletes, duplicates and reorders page objects by rewriting a window of the page's operator list.
 * Each edit locates the object into a Prepared, checks that its range can be handled on its own
 * (balanced q/Q, no marked-content span crossing it, no clip left for later content), and builds
 * the operators that replace the window. verify_and_commit then takes the window and its
 * replacement, and a reorder or duplicate also passes a verifier that examines the re-segmented
 * candidate. The helpers in between compare graphics states and write the operators that lead from
 * one state to another.
 */
#include "edit/objects/arrange.h"

#include <algorithm>
#include <limits>

#include "edit/objects/authoring.h"
#include "edit/objects/prepare.h"
#include "edit/objects/transform.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"

namespace pdfw {
namespace {

// Details of the clip_installer refusal. Reordering gives the delete wording, since it too takes
// the object out of its place.
constexpr const char* kClipDelete = "object arms a clip inherited by later content";
constexpr const char* kClipDuplicate = "duplicating would re-arm a clip later content inherits";

// The range checks every arrangement edit makes on the located object.
bool separable(const Prepared& prep, const char* clip_detail, WbResult& result) {
  // prep.target must be a valid segment index, so this runs after locate_object has succeeded.
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(prep.target)];
  if (!range_is_separable(prep.page->content, prep.segs, seg.first_op, seg.end_op, result)) return false;
  if (seg.clips) {
    result = WbResult::refused(Refusal::clip_installer, clip_detail);
    return false;
  }
  return true;
}

// Locates the object and runs the range checks: the located segment, or null with the refusal
// in `result`.
const pdfc::Segment* locate_separable(pdfm::Doc& doc, int page, const std::string& oid, const char* clip_detail,
                                      Prepared& prep, WbResult& result) {
  // The pointer returned points into prep.segs, so prep has to outlive it and keep its segments
  // unchanged.
  if (!locate_object(doc, page, oid, prep, result) || !separable(prep, clip_detail, result)) return nullptr;
  return &prep.segs.segments[static_cast<size_t>(prep.target)];
}

// Whether two operators would fuse into one token when written side by side, as Q and q would into
// Qq.
bool run_together(const pdfc::Op& a, const pdfc::Op& b) { return needs_separator(a.text, b.text); }

// Operators that set again the text state the range [start -> end] left in force, one per line;
// empty when it left none.
std::string text_state_restore(const pdfc::GStateSnapshot& start, const pdfc::GStateSnapshot& end) {
  std::string out;
  // Writes an operator just for a value that differs: character spacing going from 0 to 2 gives
  // the line "2 Tc", and equal values give nothing.
  auto put = [&](double before, double after, const char* op) {
    if (before != after) out += pdfc::format_number(after) + " " + op + "\n";
  };
  put(start.char_spacing, end.char_spacing, "Tc");
  put(start.word_spacing, end.word_spacing, "Tw");
  put(start.horiz_scale, end.horiz_scale, "Tz");
  put(start.leading, end.leading, "TL");
  put(start.text_rise, end.text_rise, "Ts");
  put(start.render_mode, end.render_mode, "Tr");
  return out;
}

// Whether objects of `kind` draw with the font and text state (text does; a form may).
bool uses_text_state(pdfc::SegmentKind kind) {
  return kind == pdfc::SegmentKind::Text || kind == pdfc::SegmentKind::FormRef;
}

// The part of a state that objects of `kind` draw with: paths, images and shadings ignore the
// font (and the text state, which same_state compares only when asked), so a font an earlier text
// object left in force does not keep them apart.
pdfc::GStateSnapshot drawn_state(pdfc::GStateSnapshot state, pdfc::SegmentKind kind) {
  if (uses_text_state(kind)) return state;
  state.font_name.clear();
  state.font_size = 0;
  return state;
}

// Whether the segments render alike as objects of `kind` (their recorded states, the walk of a
// text object's own operators included).
bool same_drawn_state(const SegmentSide& a, const SegmentSide& b, pdfc::SegmentKind kind) {
  // Text and forms are compared with their full state; for other kinds the font is blanked on both
  // sides first, so that a font neither of them draws with cannot make them differ.
  if (uses_text_state(kind)) return same_state(a, b);
  const pdfc::GStateSnapshot x = drawn_state(a.segs.segments[static_cast<size_t>(a.index)].state, kind);
  const pdfc::GStateSnapshot y = drawn_state(b.segs.segments[static_cast<size_t>(b.index)].state, kind);
  return same_state(StateSide{a.list, a.segs, x}, StateSide{b.list, b.segs, y});
}

// Operators that take the state `from` to `to` for an object of `kind`, one per line; empty when
// nothing it draws with differs. What they cannot say (an ExtGState to take back, another clip)
// is left for the candidate's verification to refuse.
std::string drawn_state_change_text(const pdfc::GStateSnapshot& from, const pdfc::GStateSnapshot& to,
                                    pdfc::SegmentKind kind) {
  // For text and forms the text state operators follow the general ones; for other kinds they are
  // left out, as a difference there does not show.
  const bool text = uses_text_state(kind);
  return state_change_text(from, to, text) + (text ? text_state_restore(from, to) : std::string());
}

const pdfc::Segment* first_starting_at(const pdfc::Segmentation& segs, int32_t op, pdfc::SegmentKind kind) {
  // The binary search relies on segments being in order of first_op. Several may start at the same
  // operator, so the loop goes on through those until the kind fits, and gives null if none does.
  auto it = std::lower_bound(segs.segments.begin(), segs.segments.end(), op,
                             [](const pdfc::Segment& s, int32_t v) { return s.first_op < v; });
  for (; it != segs.segments.end() && it->first_op == op; ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

}  // namespace

std::vector<int32_t> marked_content_path(const pdfc::Segmentation& segs, int32_t position) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < segs.mc_spans.size(); ++i) {
    const pdfc::McSpan& span = segs.mc_spans[i];
    // A span that is never closed reaches past every position. For a span from 5 to 9, positions 6
    // to 9 are inside: 5 is the gap before its opening operator, 9 the gap before its closing one.
    const int32_t close = span.end_op < 0 ? std::numeric_limits<int32_t>::max() : span.end_op;
    if (span.begin_op < position && close >= position) out.push_back(static_cast<int32_t>(i));
  }
  return out;
}

// Replaces the object's range with nothing, with the text state it would have left behind, or, if
// its neighbours would fuse, with the operator before it and a line break.
WbResult delete_object(pdfm::Doc& doc, int page, const std::string& oid) {
  Prepared prep;
  WbResult result;
  const pdfc::Segment* located = locate_separable(doc, page, oid, kClipDelete, prep, result);
  if (!located) return result;
  const pdfc::Segment& seg = *located;
  const pdfc::ContentList& content = prep.page->content;
  const int32_t f = seg.first_op, l = seg.end_op;
  const int32_t n = static_cast<int32_t>(content.ops.size());

  int32_t begin = f;
  std::vector<pdfc::Op> replacement;
  // Compares the state before the object with the one it ends in; the difference is what later
  // content would lose with the object.
  const std::string restore = text_state_restore(state_at_range_start(prep, prep.target), seg.state);
  if (!restore.empty()) {
    if (!parse_authored_after(restore, content, f - 1, &replacement))
      return WbResult::refused(Refusal::verify_failed, "authored text state did not parse");
  } else if (f > 0 && l < n && run_together(content.ops[static_cast<size_t>(f) - 1], content.ops[static_cast<size_t>(l)])) {
    // With the object gone its two neighbours touch. The window grows by one operator to the left
    // so that a line break can be added to that one: Q and q become "Q", line break, "q" and not
    // "Qq".
    begin = f - 1;
    replacement.push_back(content.ops[static_cast<size_t>(f) - 1]);
    replacement.back().text += '\n';
  }
  return verify_and_commit(doc, page, prep, begin, l, std::move(replacement), "Delete Object");
}

// Replaces the range with itself followed by a re-parsed copy, so the copy paints directly after
// its source.
WbResult duplicate_object(pdfm::Doc& doc, int page, const std::string& oid) {
  Prepared prep;
  WbResult result;
  const pdfc::Segment* located = locate_separable(doc, page, oid, kClipDuplicate, prep, result);
  if (!located) return result;
  const pdfc::Segment& seg = *located;
  const pdfc::ContentList& content = prep.page->content;
  const int32_t f = seg.first_op, l = seg.end_op;

  std::string copy = ops_text(content, f, l);
  // The copy's start meets the source's end, so the text is tested against itself. The copy's end
  // needs no test: it has the source's last character and the same operator after it.
  if (needs_separator(copy, copy)) copy.insert(copy.begin(), '\n');
  std::vector<pdfc::Op> parsed;
  if (!parse_authored(copy, &parsed)) return WbResult::refused(Refusal::verify_failed, "copied range did not re-parse");
  std::vector<pdfc::Op> replacement(content.ops.begin() + f, content.ops.begin() + l);
  replacement.insert(replacement.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));

  std::string new_oid;
  // verify_copy gets the address of new_oid, which therefore has to live until this call returns.
  // The id is passed on just for a committed edit.
  WbResult r = verify_and_commit(doc, page, prep, f, l, std::move(replacement), "Duplicate Object",
                                 verify_copy(prep.target, seg.kind, prep.ctx, &new_oid));
  if (r.ok) r.new_oid = new_oid;
  return r;
}

// Swaps the object's operators with those between it and its destination. In the examples below
// the object is operators 10 to 13 (f 10, l 14), and the destination d is 20 or 4.
WbResult reorder_object(pdfm::Doc& doc, int page, const std::string& oid, const std::string& anchor_oid, ZPlace place) {
  Prepared prep;
  WbResult result;
  if (!locate_object(doc, page, oid, prep, result)) return result;
  const int32_t t = prep.target;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(t)];
  const int32_t f = seg.first_op, l = seg.end_op;

  const auto& segments = prep.segs.segments;
  auto anchor = std::find_if(segments.begin(), segments.end(), [&](const pdfc::Segment& s) { return s.oid == anchor_oid; });
  if (anchor == segments.end()) return WbResult::refused(Refusal::target_invalid, "no CObj '" + anchor_oid + "'");
  if (anchor - segments.begin() == t) return WbResult::refused(Refusal::target_invalid, "target is the object itself");
  if (!is_content_object_kind(anchor->kind)) return WbResult::refused(Refusal::target_invalid, "target is a filler CObj");
  // The anchor is checked first, so a bad anchor is reported ahead of a range that cannot be
  // separated.
  if (!separable(prep, kClipDelete, result)) return result;

  const int32_t d = place == ZPlace::Below ? anchor->first_op : anchor->end_op;
  // d is a gap between operators. Both edges of the object's own range, 10 and 14, would leave the
  // order as it is.
  if (d >= f && d <= l) return WbResult::refused(Refusal::target_invalid, "move is a no-op (already there)");
  // The gaps at both ends of the move must lie in the same spans; otherwise the object would enter
  // or leave tagged content.
  if (marked_content_path(prep.segs, d) != marked_content_path(prep.segs, f))
    return WbResult::refused(Refusal::mc_crossing, "move would change marked-content membership");

  const pdfc::ContentList& content = prep.page->content;
  const auto& ops = content.ops;
  const bool forward = l < d;
  // The window covers the object and all it passes: 10 to 20 going forward, 4 to 14 going back.
  // Operators outside it are not replaced.
  const int32_t wb = forward ? f : d, we = forward ? d : l;

  // The object moves as it is when the state at its destination is the one it was drawn under;
  // otherwise inside q/Q with the operators that bring that state back.
  const int32_t a = static_cast<int32_t>(anchor - segments.begin());
  const pdfc::GStateSnapshot there = state_in_force(prep.segs, prep.ctx, place == ZPlace::Below ? a : a + 1);
  // Leads from the state at the destination to the one in force at the object's old place, so it
  // is drawn there as before.
  const std::string change = drawn_state_change_text(there, state_in_force(prep.segs, prep.ctx, t), seg.kind);
  std::vector<pdfc::Op> block;
  if (!change.empty() && !parse_authored("q\n" + change, &block))
    return WbResult::refused(Refusal::verify_failed, "authored state did not parse");
  // Counts the operators put before the object: the q and the state operators, so one state
  // operator makes it 2. Zero means the object moves without a wrapper.
  const int32_t lead = static_cast<int32_t>(block.size());
  block.insert(block.end(), ops.begin() + f, ops.begin() + l);
  if (lead > 0) {
    std::vector<pdfc::Op> close;
    if (!parse_authored("Q\n", &close)) return WbResult::refused(Refusal::verify_failed, "authored Q did not parse");
    block.push_back(std::move(close.front()));
  }

  std::vector<pdfc::Op> replacement;
  auto append = [&](int32_t from, int32_t to) { replacement.insert(replacement.end(), ops.begin() + from, ops.begin() + to); };
  // Going forward, the operators passed come first and the object after them; going back, it is
  // the other way round.
  if (forward) {
    append(l, d);
    replacement.insert(replacement.end(), block.begin(), block.end());
  } else {
    replacement.insert(replacement.end(), block.begin(), block.end());
    append(d, f);
  }
  // Any two operators may have become neighbours, so each pair is tested. The two tests after the
  // loop do the same at the window's edges, where the line break has to go into the replacement.
  for (size_t i = 0; i + 1 < replacement.size(); ++i)
    if (run_together(replacement[i], replacement[i + 1])) replacement[i].text += '\n';
  if (wb > 0 && run_together(ops[static_cast<size_t>(wb) - 1], replacement.front()))
    replacement.front().text.insert(replacement.front().text.begin(), '\n');
  if (static_cast<size_t>(we) < ops.size() && run_together(replacement.back(), ops[static_cast<size_t>(we)]))
    replacement.back().text += '\n';

  // The family check: the object and every object it passes keep their bytes and states.
  const int32_t moved_first = (forward ? d + f - l : d) + lead;
  // How far the objects passed shift. Going forward they move down by the object's 4 operators, as
  // the wrapper lies behind them; going back they move up by the whole block, 4 + 2 + 1 = 7.
  const int32_t n = forward ? l - f : static_cast<int32_t>(block.size());
  const pdfc::SegmentKind kind = seg.kind;
  const std::string text = trim_pdf_space(ops_text(content, f, l));
  // The verifier copies this pointer and not prep itself, so it may run just while prep is alive.
  const Prepared* before = &prep;
  FamilyVerifier check = [=](const pdfc::ContentList& list, const pdfc::Segmentation& segs, WbResult& r) {
    const pdfc::Segment* moved = first_starting_at(segs, moved_first, kind);
    // Both texts are trimmed because separating line breaks may have been added at the object's
    // ends.
    if (!moved || trim_pdf_space(segment_text(list, *moved)) != text) {
      r = WbResult::refused(Refusal::verify_failed, "moved object did not re-segment at its destination");
      return false;
    }
    const int32_t mi = static_cast<int32_t>(moved - segs.segments.data());
    if (!same_drawn_state(SegmentSide{before->page->content, before->segs, before->ctx, t},
                          SegmentSide{list, segs, before->ctx, mi}, kind)) {
      r = WbResult::refused(Refusal::gstate_mismatch, "graphics state at the destination is incompatible");
      return false;
    }
    for (size_t i = 0; i < before->segs.segments.size(); ++i) {
      const pdfc::Segment& s = before->segs.segments[i];
      // Skips the object itself, fillers, and objects that do not lie wholly in the window.
      if (static_cast<int32_t>(i) == t || !is_content_object_kind(s.kind) || s.first_op < wb || s.end_op > we) continue;
      const pdfc::Segment* now = first_starting_at(segs, forward ? s.first_op - n : s.first_op + n, s.kind);
      if (!now || trim_pdf_space(segment_text(list, *now)) != trim_pdf_space(segment_text(before->page->content, s))) {
        r = WbResult::refused(Refusal::verify_failed, "sibling '" + s.oid + "' lost its bytes in the move");
        return false;
      }
      // An object passed may have drawn under state the moved one set, or may now come under it;
      // either change refuses the move.
      if (!same_drawn_state(SegmentSide{before->page->content, before->segs, before->ctx, static_cast<int32_t>(i)},
                            SegmentSide{list, segs, before->ctx, static_cast<int32_t>(now - segs.segments.data())},
                            s.kind)) {
        r = WbResult::refused(Refusal::gstate_mismatch, "sibling '" + s.oid + "' would change state");
        return false;
      }
    }
    return true;
  };
  return verify_and_commit(doc, page, prep, wb, we, std::move(replacement), "Reorder Object", check);
}

}  // namespace pdfw
