// The replacements that leave the single-string, own-font road: a span whose new text the run's
// font cannot spell (set in a substitute font), and a span across several strings or operators.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "edit/objects/authoring.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/page_fonts.h"
#include "edit/objects/text_replace.h"
#include "edit/objects/text_support.h"
#include "pdf/model/format_number.h"

namespace pdfw {

namespace {

using pdfc::OpCode;

// Pads to at least four hex digits, for the refusal messages: 233 gives U+00E9, 128512 gives
// U+1F600. Even eight digits fit the buffer.
std::string code_point_text(int32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  return hex;
}

}  // namespace

// Splits the show operator at the span: what precedes it in the run's own font, the new text in
// the chosen font between two Tf, then what follows in the own font again. The byte offsets must
// already lie inside old_bytes, with byte_begin not past byte_end; they are not checked again
// here.
WbResult replace_with_substitute(pdfm::Doc& doc, int page, const Prepared& prep, int32_t seg_index,
                                 const pdft::Run& run, const TextReplace& req, const std::string& old_bytes,
                                 const pdfc::Operand* tj_array, const std::vector<int32_t>& code_points,
                                 int32_t first_missing, const pdft::PageText& page_text) {
  (void)first_missing;
  const pdfc::ContentList& list = prep.page->content;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(seg_index)];
  const pdft::TextFont& font = *run.font;
  // Decides two things further on: it is handed to the minting step, and without following text
  // there is nothing to hold in place, so no compensation is written.
  const bool follows = text_follows_span(list, seg, tj_array, req.show_op, req.element, req.byte_end,
                                         static_cast<int32_t>(old_bytes.size()));

  FontChoice page_font;
  int32_t score = -1;
  const bool found = find_covering_page_font(doc, page, code_points, run.font_name, font.base_font, &page_font, &score);
  FontChoice chosen;
  std::vector<pdfm::JournalEntry> entries;
  bool minted = false;
  // A page font is taken at once only with a score of 7. A lesser match is kept in page_font and
  // used when minting is refused.
  if (found && score == 7) {
    chosen = page_font;
  } else {
    // The refusal is kept aside because it matters only when no page font was found either; with a
    // lesser page font at hand the edit goes on and mint_refusal is dropped.
    WbResult mint_refusal;
    if (mint_standard_font(doc, page, prep, code_points, follows,
                           "run subset misses it and no other page font covers the whole replacement",
                           standard_face_name(read_font_style(font.base_font)), &chosen, &entries, &mint_refusal)) {
      minted = true;
    } else if (found) {
      chosen = page_font;
    } else {
      return mint_refusal;
    }
  }

  double w_old = 0, w_new = 0;
  int32_t old_spaces = 0, new_spaces = 0;
  for (int32_t i = req.byte_begin; i < req.byte_end; ++i) {
    const unsigned char b = static_cast<unsigned char>(old_bytes[static_cast<size_t>(i)]);
    // A negative width marks a code without a width of its own. The width change could not be
    // computed from it, so the edit stops before anything is authored.
    if (font.widths[b] < 0)
      return WbResult::refused(Refusal::text_unsupported, "an original glyph in the span has no author width");
    w_old += font.widths[b];
    if (b == 32) ++old_spaces;
  }
  for (unsigned char b : chosen.bytes) {
    w_new += std::max(chosen.font->widths[b], 0.0);
    if (b == 32) ++new_spaces;
  }
  // Both sides are measured with the run's size and spacing, since the switch of font below
  // changes neither. Code 32 is counted apart because word spacing applies to that byte.
  const double delta = advance_change(run, req.byte_end - req.byte_begin, old_spaces, w_old,
                                      static_cast<int32_t>(chosen.bytes.size()), new_spaces, w_new);
  // The new text stands in an operator of its own here, so the change is written as one adjustment
  // and never spread over spaces. Unjustified lines start without compensation, as do changes
  // within 1e-9.
  int32_t mode = follows && std::fabs(delta) > 1e-9 &&
                         is_justified_line(list, page_text, run, req.show_op, req.element, req.byte_end)
                     ? kFitSingle
                     : kFitNone;
  WbResult refusal;
  LineShift shift;
  // Has to run before the content is written: it may turn the single adjustment into none, or fill
  // shift with a move of the line's rest, and both decide what is authored below.
  if (!settle_growth(list, seg, page_text, run, SpanPos{req.show_op, req.element, req.byte_begin},
                     SpanPos{req.show_op, req.element, req.byte_end}, delta, &mode, &refusal, &shift))
    return refusal;

  const std::string prefix = old_bytes.substr(0, static_cast<size_t>(req.byte_begin));
  const std::string tail = old_bytes.substr(static_cast<size_t>(req.byte_end));
  const std::string size = pdfc::format_number(run.font_size);
  std::string content;
  // Elements before the split string are copied in their source spelling, numbers included, so the
  // kerning ahead of the span stays as it was. The kept head of the split string comes last.
  if (tj_array) {
    std::vector<std::string> pieces;
    for (size_t j = 0; j < static_cast<size_t>(req.element) && j < tj_array->children.size(); ++j)
      pieces.push_back(tj_array->children[j].text);
    if (!prefix.empty()) pieces.push_back(literal(prefix));
    if (!pieces.empty()) content += write_tj(pieces);
  } else if (!prefix.empty()) {
    content += literal(prefix) + " Tj\n";
  }
  // The same size goes into both Tf operators, so only the font changes around the new text.
  content += chosen.resource + " " + size + " Tf\n";
  // In a TJ array a positive number moves the pen back. If the new text is 250 thousandths wider,
  // the 250 after it takes that back and the following glyph starts where it started before.
  if (mode == kFitSingle)
    content += "[" + literal(chosen.bytes) + " " + pdfc::format_number(delta) + "] TJ\n";
  else
    content += literal(chosen.bytes) + " Tj\n";
  // Switches back to the run's font even when nothing follows in this operator: later operators
  // rely on it, and the state check at commit compares the text state with the one before the
  // edit.
  content += run.font_name + " " + size + " Tf\n";
  if (tj_array) {
    std::vector<std::string> pieces;
    if (!tail.empty()) pieces.push_back(literal(tail));
    // The array's remaining elements follow the kept tail, again in their source spelling. With
    // neither a tail nor later elements no operator is written, so an empty array is never
    // emitted.
    for (size_t j = static_cast<size_t>(req.element) + 1; j < tj_array->children.size(); ++j)
      pieces.push_back(tj_array->children[j].text);
    if (!pieces.empty()) content += write_tj(pieces);
  } else if (!tail.empty()) {
    content += literal(tail) + " Tj\n";
  }
  std::vector<pdfc::Op> ops;
  // Two Tf and one show operator are the least this content can hold, so fewer than three parsed
  // operators means that something was lost.
  if (!parse_authored_after(content, list, req.show_op - 1, &ops) || ops.size() < 3)
    return WbResult::refused(Refusal::verify_failed, "authored substitute run did not parse");
  // One past the last operator replaced. It starts as the show operator alone and grows when a
  // line shift also rewrites the operators up to the line's end.
  int32_t replaced_end = req.show_op + 1;
  if (!append_line_shift(list, shift, &ops, &replaced_end))
    return WbResult::refused(Refusal::verify_failed, "authored line move did not parse");

  // The verifier keeps references to list and prep.segs; both belong to prep, which outlives this
  // call. The journal entries go along only for a minted font, so that the new font and the text
  // change form one step.
  WbResult r = verify_and_commit(doc, page, prep, req.show_op, replaced_end, std::move(ops), "Replace Text",
                                 verify_text_rewrite(selectable_before(prep.segs, seg_index), list, prep.segs,
                                                     seg.state, "substitute run would change the target's state"),
                                 seg_index, minted ? &entries : nullptr);
  if (r.ok) {
    r.font_name = chosen.resource;
    r.minted = minted;
    r.fit_mode = mode;
    // After the commit the journal's cursor stands one past the new step, hence the minus one.
    // Before it, that index would name an earlier step.
    if (minted) announce_minted_fonts(doc, doc.journal().steps[static_cast<size_t>(doc.journal().cursor) - 1]);
  }
  return r;
}

// Puts the new text into the span's first string, drops the strings between, and keeps what
// follows the span in its last string. With (Hel) Tj (lo all) Tj, a span from byte 1 of the first
// to byte 2 of the second and the text "i", the operators show "Hi" and " all". Everything is
// checked and measured before the first operator is authored, so a refusal leaves the page as it
// was.
WbResult replace_text_span(pdfm::Doc& doc, int page, const Prepared& prep, int32_t seg_index, const pdft::Run& first,
                           const TextReplace& req, int32_t end_op, int32_t end_element,
                           const pdft::PageText& page_text) {
  const pdfc::ContentList& list = prep.page->content;
  const pdfc::Segment& seg = prep.segs.segments[static_cast<size_t>(seg_index)];
  if (!first.font)
    return WbResult::refused(Refusal::text_range_invalid, "the selection's first show op yielded no extracted run");
  // Any operator other than Tj and TJ between the ends refuses the span, a colour change as much
  // as a Td. Every operator must also share the first run's font, size and spacing, because one
  // delta computed from that run has to hold for all of them.
  for (int32_t i = req.show_op; i <= end_op; ++i) {
    const pdfc::Op& op = list.ops[static_cast<size_t>(i)];
    if (op.code != OpCode::Tj && op.code != OpCode::TJ)
      return WbResult::refused(
          Refusal::text_unsupported,
          "the selection crosses an operator that repositions the line (Td/Tm/T*), which cannot be "
          "re-authored");
    const pdft::Run* r = first_run_of(page_text, i);
    if (!r || r->font != first.font || r->font_size != first.font_size || r->char_spacing != first.char_spacing ||
        r->word_spacing != first.word_spacing || r->horizontal_scale != first.horizontal_scale)
      return WbResult::refused(
          Refusal::text_unsupported,
          "the selection crosses a change of font, size or spacing, so one compensation cannot be truthful");
  }

  // The span's strings, and the adjustments inside it.
  struct Collected {
    int32_t op;
    int32_t element;
    // Points into the page's content list, which stays unchanged until the commit, so the bytes
    // need no copy.
    const std::string* bytes;
  };
  std::vector<Collected> strings;
  double inner_adjust = 0;
  for (int32_t i = req.show_op; i <= end_op; ++i) {
    const pdfc::Op& op = list.ops[static_cast<size_t>(i)];
    if (op.operands.empty()) return WbResult::refused(Refusal::text_range_invalid, "show op has no operand");
    const pdfc::Operand& last = op.operands.back();
    if (op.code == OpCode::Tj) {
      if (last.kind != pdfc::OperandKind::String)
        return WbResult::refused(Refusal::text_range_invalid, "Tj has no string");
      if ((i == req.show_op && req.element != 0) || (i == end_op && end_element != 0))
        return WbResult::refused(Refusal::text_range_invalid, "Tj has only element 0");
      strings.push_back({i, 0, &last.value});
      continue;
    }
    if (last.kind != pdfc::OperandKind::Array) return WbResult::refused(Refusal::text_range_invalid, "TJ has no array");
    // The first operator starts at the requested element, the last stops at the end element, and
    // those between are taken whole. An empty array gives to = -1 and is refused by the check
    // below.
    const int64_t from = i == req.show_op ? req.element : 0;
    const int64_t to = i == end_op ? end_element : static_cast<int64_t>(last.children.size()) - 1;
    if (from < 0 || to >= static_cast<int64_t>(last.children.size()) || to < from)
      return WbResult::refused(Refusal::text_range_invalid, "TJ element index outside the array");
    // The new text goes into the span's first string and the rest of its last one stays: both
    // ends must be strings, or the text would be dropped.
    if ((i == req.show_op && last.children[static_cast<size_t>(from)].kind != pdfc::OperandKind::String) ||
        (i == end_op && last.children[static_cast<size_t>(to)].kind != pdfc::OperandKind::String))
      return WbResult::refused(Refusal::text_range_invalid, "TJ element is not a string");
    for (int64_t j = from; j <= to; ++j) {
      const pdfc::Operand& el = last.children[static_cast<size_t>(j)];
      if (el.kind == pdfc::OperandKind::String)
        strings.push_back({i, static_cast<int32_t>(j), &el.value});
      else if (el.kind == pdfc::OperandKind::Number)
        inner_adjust += (j > from && j < to) ? el.number : 0;
      else
        return WbResult::refused(Refusal::text_range_invalid, "TJ element is neither a string nor a number");
    }
  }
  // Happens when end_op lies before show_op and the loop never ran, since each end that is visited
  // must be a string. The front and back taken next need at least one entry.
  if (strings.empty()) return WbResult::refused(Refusal::text_range_invalid, "the selection names no text");
  const std::string& first_bytes = *strings.front().bytes;
  const std::string& last_bytes = *strings.back().bytes;
  // An offset equal to the string's length is valid: the span then begins after the last byte and
  // takes nothing from this string.
  if (req.byte_begin < 0 || static_cast<size_t>(req.byte_begin) > first_bytes.size())
    return WbResult::refused(Refusal::text_range_invalid, "byte_begin outside the string");
  if (req.byte_end < 0 || static_cast<size_t>(req.byte_end) > last_bytes.size())
    return WbResult::refused(Refusal::text_range_invalid, "byte_end outside the string");
  std::vector<int32_t> cps;
  if (!utf8_code_points(req.text, &cps))
    return WbResult::refused(Refusal::text_range_invalid, "replacement is not valid UTF-8");
  const pdft::TextFont& font = *first.font;
  std::string fresh;
  int32_t missing = 0;
  if (!encode_in_font(font, cps, &fresh, &missing))
    return WbResult::refused(Refusal::text_unsupported, "the selection's font cannot spell " +
                                                            code_point_text(missing) +
                                                            ", and a selection across several strings is not set in a "
                                                            "substitute font");

  double w_old = 0, w_new = 0;
  int32_t old_count = 0, old_spaces = 0, new_spaces = 0;
  // The first string counts from byte_begin, the last up to byte_end, those between in full. In
  // the "Hel" and "lo all" example that is "el" and "lo", four bytes in all.
  for (size_t k = 0; k < strings.size(); ++k) {
    const std::string& s = *strings[k].bytes;
    const size_t from = k == 0 ? static_cast<size_t>(req.byte_begin) : 0;
    const size_t to = k + 1 == strings.size() ? static_cast<size_t>(req.byte_end) : s.size();
    for (size_t b = from; b < to; ++b) {
      const unsigned char c = static_cast<unsigned char>(s[b]);
      if (font.widths[c] < 0)
        return WbResult::refused(Refusal::text_unsupported, "a glyph in the selection has no author width");
      w_old += font.widths[c];
      ++old_count;
      if (c == 32) ++old_spaces;
    }
  }
  for (unsigned char c : fresh) {
    w_new += font.widths[c];
    if (c == 32) ++new_spaces;
  }
  // The dropped adjustments moved the pen back by their sum: what goes is that much narrower.
  const double delta = advance_change(first, old_count, old_spaces, w_old - inner_adjust,
                                      static_cast<int32_t>(fresh.size()), new_spaces, w_new);

  const pdfc::Op& last_op = list.ops[static_cast<size_t>(end_op)];
  // Null when the span ends in a Tj, which has no later elements; the steps that look past the end
  // element are then skipped.
  const pdfc::Operand* end_array =
      last_op.code == OpCode::TJ && !last_op.operands.empty() ? &last_op.operands.back() : nullptr;
  int32_t mode = kFitNone, spread = 0;
  double g = 0;
  const int32_t space = space_code(font);
  const bool follows = text_follows_span(list, seg, end_array, end_op, end_element, req.byte_end,
                                         static_cast<int32_t>(last_bytes.size()));
  bool justified = false;
  // justified is set inside the condition. When the line merely abuts positioned text it stays
  // false, which keeps the word-gap branch further down from applying.
  if (follows && std::fabs(delta) > 1e-9 &&
      ((justified = is_justified_line(list, page_text, first, end_op, end_element, req.byte_end)) ||
       abuts_positioned_text(list, page_text, first, end_op, end_element, req.byte_end))) {
    // The single adjustment is the fallback; it stays unless the change can be spread over spaces
    // or word gaps.
    mode = kFitSingle;
    if (space > 0) {
      // Rebuilds what the span's first and last operators will show after the edit, in the order
      // in which they are written below, so that the inner spaces counted are those the writer
      // will meet. Spaces inside the new text count as well.
      std::string line;
      const pdfc::Op& first_op = list.ops[static_cast<size_t>(req.show_op)];
      if (first_op.code == OpCode::TJ)
        for (int32_t j = 0; j < req.element; ++j) {
          const pdfc::Operand& el = first_op.operands.back().children[static_cast<size_t>(j)];
          if (el.kind == pdfc::OperandKind::String) line += el.value;
        }
      line += first_bytes.substr(0, static_cast<size_t>(req.byte_begin)) + fresh +
              last_bytes.substr(static_cast<size_t>(req.byte_end));
      if (end_array)
        for (size_t j = static_cast<size_t>(end_element) + 1; j < end_array->children.size(); ++j)
          if (end_array->children[j].kind == pdfc::OperandKind::String) line += end_array->children[j].value;
      const int32_t n = inner_count(line, space);
      // Gives the adjustment per space in g, or fails, and then the single adjustment remains.
      if (space_adjustment(font, first, space, n, delta, &g)) {
        mode = kFitSpread;
        spread = n;
      }
    }
  }
  // A shorter text on a justified line without space glyphs: its room goes to the word gaps
  // after it up to the line's end.
  std::vector<size_t> gaps;
  double per_gap = 0;
  if (mode == kFitSingle && justified && delta < -1e-9 && end_array) {
    gaps = word_gaps_after(*end_array, end_element);
    if (!gaps.empty()) {
      mode = kFitSpread;
      spread = static_cast<int32_t>(gaps.size());
      // A shrink of 300 over three gaps gives -100 each: a gap of -250 is written as -350 and
      // moves the pen 100 further on, so the end of the line stays in place.
      per_gap = delta / static_cast<double>(gaps.size());
    }
  }
  WbResult refusal;
  LineShift shift;
  // Runs once the mode is chosen, because it judges that mode and may lower a single adjustment to
  // none. The writers below read the settled value.
  if (!settle_growth(list, seg, page_text, first, SpanPos{req.show_op, req.element, req.byte_begin},
                     SpanPos{end_op, end_element, req.byte_end}, delta, &mode, &refusal, &shift))
    return refusal;
  // The result can be ignored because shift is left alone on false. The conversion is to text
  // space: -500 thousandths at size 12 and 100 percent scale is -6.
  if (mode == kFitNone)
    closing_shift(list, seg, page_text, first, SpanPos{req.show_op, req.element, req.byte_begin},
                  SpanPos{end_op, end_element, req.byte_end},
                  delta / 1000 * first.font_size * first.horizontal_scale / 100, &shift);

  // Zero when word gaps take the change: their numbers in the array carry it, and splitting
  // strings at spaces as well would compensate twice. spread itself is kept for the report at the
  // end.
  int32_t counter = gaps.empty() ? spread : 0;
  // Strings are split at spaces only while a spread still has spaces to serve and the string holds
  // one; otherwise the bytes go in as one literal.
  const auto write_bytes = [&](std::string& acc, const std::string& bytes) {
    if (mode == kFitSpread && counter > 0 && count_byte(bytes, 0, space) > 0) {
      std::vector<std::string> pieces;
      split_at_spaces(bytes, 0, space, g, counter, &pieces);
      append_piece(acc, join_tj_pieces(pieces));
    } else {
      append_piece(acc, literal(bytes));
    }
  };
  // The kept head and the new text form one string. The single adjustment has to come right after
  // it, ahead of the last string's rest, or that rest would print displaced.
  const auto start_text = [&](std::string& acc) {
    write_bytes(acc, first_bytes.substr(0, static_cast<size_t>(req.byte_begin)) + fresh);
    if (mode == kFitSingle) append_piece(acc, pdfc::format_number(delta));
  };
  std::vector<pdfc::Op> ops;
  for (int32_t i = req.show_op; i <= end_op; ++i) {
    const pdfc::Op& op = list.ops[static_cast<size_t>(i)];
    // Every touched operator is written as an array, a Tj too, since adjustments can stand only in
    // a TJ.
    std::string arr = "[";
    if (op.code == OpCode::Tj) {
      if (i == req.show_op) start_text(arr);
      if (i == end_op) write_bytes(arr, last_bytes.substr(static_cast<size_t>(req.byte_end)));
    } else {
      const std::vector<pdfc::Operand>& els = op.operands.back().children;
      const int64_t from = i == req.show_op ? req.element : 0;
      const int64_t to = i == end_op ? end_element : static_cast<int64_t>(els.size()) - 1;
      for (int64_t j = 0; j < static_cast<int64_t>(els.size()); ++j) {
        const pdfc::Operand& el = els[static_cast<size_t>(j)];
        const bool is_string = el.kind == pdfc::OperandKind::String;
        // Strings outside the span still pass through write_bytes, as the spread covers their
        // spaces too. Numbers keep their source spelling, apart from the chosen word gaps in the
        // last operator. Inside the span just the two end strings leave something; the rest
        // matches no branch and is dropped.
        if (j < from || j > to) {
          if (is_string)
            write_bytes(arr, el.value);
          else if (i == end_op && std::find(gaps.begin(), gaps.end(), static_cast<size_t>(j)) != gaps.end())
            append_piece(arr, pdfc::format_number(el.number + per_gap));
          else
            append_piece(arr, el.text);
        } else if (j == from && i == req.show_op && is_string) {
          start_text(arr);
        } else if (j == to && i == end_op && is_string) {
          write_bytes(arr, el.value.substr(static_cast<size_t>(req.byte_end)));
        }
      }
    }
    arr += "]";
    // An operator that lies wholly inside the span ends up empty and is left out of the new
    // content.
    if (arr == "[]") continue;
    const pdfc::Operand& operand = op.operands.back();
    // Only the operand is exchanged inside the operator's own source text, so whatever surrounds
    // it there is kept. The test for empty text is needed because searching for an empty string
    // succeeds at position 0.
    const size_t at = op.text.find(operand.text);
    if (operand.text.empty() || at == std::string::npos)
      return WbResult::refused(Refusal::verify_failed, "internal: operand raw not found inside the op raw");
    std::string suffix = op.text.substr(at + operand.text.size());
    if (op.code == OpCode::Tj) {
      // The operand is an array now, so the operator's name has to change with it: (ab) Tj becomes
      // [(ab)] TJ. The search runs behind the operand, so a "Tj" within the shown string is not
      // hit.
      const size_t tj = suffix.find("Tj");
      if (suffix.size() < 2 || tj == std::string::npos)
        return WbResult::refused(Refusal::verify_failed, "internal: Tj operator not found in the op raw");
      suffix.replace(tj, 2, "TJ");
    }
    std::vector<pdfc::Op> parsed;
    // Each text must parse back as exactly one show operator; otherwise the operators would no
    // longer match the range they replace.
    if (!parse_authored(op.text.substr(0, at) + arr + suffix, &parsed) || parsed.size() != 1 ||
        (parsed[0].code != OpCode::Tj && parsed[0].code != OpCode::TJ))
      return WbResult::refused(Refusal::verify_failed, "authored show op did not parse");
    ops.push_back(std::move(parsed[0]));
  }

  // Starts right after the span's last operator and moves on when a line shift rewrites more of
  // the line.
  int32_t replaced_end = end_op + 1;
  if (!append_line_shift(list, shift, &ops, &replaced_end))
    return WbResult::refused(Refusal::verify_failed, "authored line move did not parse");
  WbResult r = verify_and_commit(
      doc, page, prep, req.show_op, replaced_end, std::move(ops), "Replace Text",
      verify_text_rewrite(selectable_before(prep.segs, seg_index), list, prep.segs, seg.state), seg_index);
  if (r.ok) {
    r.fit_mode = mode;
    // The number of spaces or word gaps that share the change; zero in the other modes.
    r.fit_amount = mode == kFitSpread ? spread : 0;
  }
  return r;
}

}  // namespace pdfw
