// Replacing text in place: a span of bytes inside one Text object's show operators (Tj, TJ) is
// re-encoded in the font the text already uses and written back into the operator. Text after
// the span on the same line keeps its place when the line is justified or abuts separately
// positioned text: the width change is spread over the line's inner spaces, or written as one
// adjustment after the new text, while that leaves a word gap before the next word; a longer
// text that does not fit moves the rest of its line instead (a sideways Td placing that rest
// shifted with it), and one that would then print over text placed apart is refused. Characters
// the font cannot spell are set in a substitute font (a covering page font or a minted standard
// face) switched on around the new text. Spans across several strings or operators are
// rewritten in one edit. Each success is one journal step "Replace Text".
//
// Also here: the show-operator writers of the text restyle edit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/text_support.h"
#include "edit/objects/verify.h"
#include "edit/objects/wb_result.h"
#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text.h"

namespace pdfw {

struct TextReplace {
  int32_t show_op = -1;      // show operator (index in the page's content) where the span begins
  int32_t element = 0;       // string element there: 0 for Tj, the array index for TJ
  int32_t byte_begin = 0;    // first byte of the span in that string (unescaped bytes)
  int32_t byte_end = 0;      // one past the span's last byte, in the string where it ends
  int32_t end_op = -1;       // show operator where the span ends; negative: show_op
  int32_t end_element = -1;  // string element where it ends; negative: element
  std::string text;          // the new text, UTF-8
};

// Compensation modes reported in WbResult::fit_mode.
enum FitMode : int32_t { kFitNone = 0, kFitSpread = 1, kFitSingle = 2 };

// Replaces the span of `request` in the Text object `oid` of page `page`.
WbResult replace_text(pdfm::Doc& doc, int page, const std::string& oid, const TextReplace& request);

// -- The pieces of a replacement, on the located page.

// The first run of the page's own content produced by show operator `op`; null when none.
const pdft::Run* first_run_of(const pdft::PageText& text, int32_t op);

// Whether more glyphs follow the span's end in the same line of the same Text object: a later
// string of the TJ array, bytes after byte_end, or a show operator before any repositioning one.
bool text_follows_span(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdfc::Operand* tj_array,
                       int32_t op, int32_t element, int32_t byte_end, int32_t string_length);
// No repositioning operator (Td TD Tm T* ' ") among operators first+1 .. last, all inside the list.
bool no_line_break_between(const pdfc::ContentList& list, int32_t first, int32_t last);
// Whether the run's line has the same left and right edges as another line of the page, and the
// span ends on that line before its last glyph without a line break in between.
bool is_justified_line(const pdfc::ContentList& list, const pdft::PageText& text, const pdft::Run& run, int32_t op,
                       int32_t element, int32_t byte_end);
// Whether separately positioned text on the run's baseline starts right where the span's line
// text ends (no space between them).
bool abuts_positioned_text(const pdfc::ContentList& list, const pdft::PageText& text, const pdft::Run& run,
                           int32_t op, int32_t element, int32_t byte_end);

// Where a span that grows by `growth` (user space) leaves the text after it on its baseline:
// `keep`, held in place, the next glyph is still a word gap away (or as far as it was, when it
// was nearer than that); `move`, moved with the span, the rest of the span's line chain (its
// text object up to the next repositioning operator) leaves text placed apart the same room.
struct GrowthRoom {
  bool keep = true;
  bool move = true;
  // `shift`: moved with the span and with it the rest of its line that the first sideways move
  // (`shift_op`, a Td or TD along the line) places, up to `line_op`, the operator that leaves the
  // line (-1: the text object ends first), text placed apart is still left the same room.
  bool shift = false;
  int32_t shift_op = -1;
  int32_t line_op = -1;
};
// A sideways move of the line's rest by `by` (text space), taken back at the line's end.
struct LineShift {
  int32_t op = -1;
  int32_t line_op = -1;
  double by = 0;
};
GrowthRoom growth_room(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                       const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double growth);
// Settles the compensation `*mode` of a span [begin, end) of `run` whose advance grows by `delta`
// thousandths: one adjustment that would print the new text over the next word becomes none (the
// line's following text moves, as on a ragged line), and where that would print over text placed
// apart, false with text-would-overlap in `*refusal`. A spread keeps its space glyphs, which
// part the words however narrow; shrinking spans pass.
// Where the rest of the line is placed by a sideways move, that move is shifted instead of
// refusing (`*shift` set; see append_line_shift).
bool settle_growth(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                   const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double delta, int32_t* mode,
                   WbResult* refusal, LineShift* shift);
// A shorter span on a ragged line: its line chain closes up by itself, and the line's rest that
// a sideways move (Td or TD along the line) places comes along when it continues the line (it
// began within about half an em of the chain's end): true with that move shifted by `by`
// (text space, negative) in `*shift`. False, and `*shift` untouched, otherwise.
bool closing_shift(const pdfc::ContentList& list, const pdfc::Segment& seg, const pdft::PageText& text,
                   const pdft::Run& run, const SpanPos& begin, const SpanPos& end, double by, LineShift* shift);
// The word gaps of a TJ array after element `after`: its number elements that move the pen on
// by more than a kern (TeX parts its words so), with a string after them; in array order.
std::vector<size_t> word_gaps_after(const pdfc::Operand& array, int32_t after);

// The texts of operators `from` .. the shift's last, with the sideways move shifted and the
// operator leaving the line taking the shift back (a Td or TD moved, a T* or quote operator led
// by a Td that moves back, a Tm as it was).
std::vector<std::string> shifted_line_ops(const pdfc::ContentList& list, int32_t from, const LineShift& shift);
// Appends to `ops` (which replace the operators up to `*replaced_end`) the operators after them
// up to the shift's last, shifted, and moves `*replaced_end` past them; nothing without a shift.
// False when the shifted operators do not parse back.
bool append_line_shift(const pdfc::ContentList& list, const LineShift& shift, std::vector<pdfc::Op>* ops,
                       int32_t* replaced_end);

// The family check of a rewritten Text object: the candidate's selectable object at `target_pos`
// is a Text whose state equals `state_before` (text state included); else verify-failed "target
// did not re-segment as the same Text" or gstate-mismatch with `mismatch`. It refers to
// `list_before` and `segs_before` (the Prepared page's), which must outlive the verification.
FamilyVerifier verify_text_rewrite(int32_t target_pos, const pdfc::ContentList& list_before,
                                   const pdfc::Segmentation& segs_before, const pdfc::GStateSnapshot& state_before,
                                   const std::string& mismatch = "text rewrite would change the target's state");

// -- Show-operator writers of the text restyle edit. The context maps (operator, element) to the
// element's new bytes while re-encoding is on.
struct RestyleContext {
  bool reencode = false;
  std::map<std::pair<int32_t, int32_t>, std::string> bytes;
  bool emptied = false;  // some element lost all its bytes
};
std::string mapped_element_bytes(RestyleContext& ctx, int32_t op, int32_t element, const std::string& old_bytes);
std::string rewrite_tj_element(RestyleContext& ctx, int32_t op, int32_t element, const pdfc::Operand& operand);
std::string rewrite_show_op(RestyleContext& ctx, int32_t op_index, const pdfc::Op& op);

}  // namespace pdfw

namespace pdfw {

// -- Internal to the text edits (called by replace_text after its checks).

// A single span whose new text the run's font cannot encode, set in a substitute font.
WbResult replace_with_substitute(pdfm::Doc& doc, int page, const Prepared& prep, int32_t seg_index,
                                 const pdft::Run& run, const TextReplace& request, const std::string& old_bytes,
                                 const pdfc::Operand* tj_array, const std::vector<int32_t>& code_points,
                                 int32_t first_missing, const pdft::PageText& page_text);
// A span across several strings of one TJ or several show operators.
WbResult replace_text_span(pdfm::Doc& doc, int page, const Prepared& prep, int32_t seg_index, const pdft::Run& run,
                           const TextReplace& request, int32_t end_op, int32_t end_element,
                           const pdft::PageText& page_text);

// The advance change in thousandths of text space when `old_count` bytes (`old_spaces` of them
// code 32, widths summing to `w_old`) become `new_count` bytes (`new_spaces`, `w_new`).
double advance_change(const pdft::Run& run, int32_t old_count, int32_t old_spaces, double w_old, int32_t new_count,
                      int32_t new_spaces, double w_new);
// Segments of kinds 0 to 5 before segment `index`.
int32_t selectable_before(const pdfc::Segmentation& segs, int32_t index);
// Whether the operator repositions the line (Td TD Tm T* ' ").
bool is_repositioning(pdfc::OpCode code);

}  // namespace pdfw
