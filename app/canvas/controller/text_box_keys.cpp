// The text box editor's input: caret keys by character, word and paragraph, selection with
// Shift, deletion by character cluster, select all, copy, cut and paste as plain text, typed
// characters, and clicks (word on a double click, paragraph on a triple click) and drags.
#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/clipboard.h"
#include "foundation/utf.h"

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Defined by exclusion: whatever lies outside the listed control, punctuation and space ranges
// counts, so letters of any script pass. U+00E9 is a word character, the hyphen U+002D is not. The
// underscore falls in an excluded range, and text_box_char_class adds it back.
bool is_word_char(char32_t c) {
  return !(c <= 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7F) ||
           c == 0x85 || c == 0xA0 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F));
}

// Returns 0 for empty input and U+FFFD for a stray continuation byte, a lead byte above F4, a
// truncated sequence or a bad follower. Example: C3 A9 has length 2, the lead keeps 3, and 3 << 6
// | 0x29 gives U+00E9.
char32_t first_code_point(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const unsigned char b0 = static_cast<unsigned char>(utf8[0]);
  if (b0 < 0x80) return b0;
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || utf8.size() < size_t(len)) return 0xFFFD;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(utf8[size_t(i)]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

// No clipboard text and empty text look the same to the caller; pasting treats both as nothing to
// do.
std::u16string read_clipboard_text() {
  const std::optional<std::string> text = velo::clipboard_read_text();
  return text ? velo::utf8_decode_to_utf16(*text) : std::u16string();
}

// Classes: 0 word, 1 space, 2 anything else, -1 outside the text. The -1 lets callers probe index
// - 1 or the end without a bounds check, because it equals none of the real classes.
int PdfCanvasController::text_box_char_class(std::int64_t index) const {
  const std::u16string& t = text_box.text;
  if (index < 0 || size_t(index) >= t.size()) return -1;
  // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, a word character.
  // An index on the low half reads that half alone, which is class 0 as well, so scans by class
  // don't stop inside a pair.
  char32_t c = t[size_t(index)];
  if (c >= 0xD800 && c <= 0xDBFF && size_t(index) + 1 < t.size() && t[size_t(index) + 1] >= 0xDC00 &&
      t[size_t(index) + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (t[size_t(index) + 1] - 0xDC00);
  if (is_word_char(c) || c == U'_') return 0;
  if (is_unicode_space(c)) return 1;
  return 2;
}

// Gives start and count whichever way the selection was made: caret 2 with anchor 5 yields {2, 3}.
// A negative anchor means no selection, and the count is then 0 at the caret. Both ends are
// limited to the text.
std::pair<std::int64_t, std::int64_t> PdfCanvasController::text_box_selection() const {
  const std::int64_t n = std::int64_t(text_box.text.size());
  const std::int64_t caret = std::clamp<std::int64_t>(text_box.caret, 0, n);
  if (text_box.anchor < 0) return {caret, 0};
  const std::int64_t anchor = std::min(text_box.anchor, n);
  return {std::min(caret, anchor), std::max(caret, anchor) - std::min(caret, anchor)};
}

// Moves the caret, and with extend keeps the other end in place. From caret 3, extending to 4
// plants the anchor at 3; extending back to 3 makes both equal and the selection disappears.
void PdfCanvasController::set_text_box_caret(std::int64_t index, bool extend) {
  index = std::clamp<std::int64_t>(index, 0, std::int64_t(text_box.text.size()));
  if (extend) {
    // Must run before the caret moves, as the old caret is where the selection begins.
    if (text_box.anchor == -1) text_box.anchor = text_box.caret;
  } else {
    text_box.anchor = -1;
  }
  text_box.caret = index;
  if (text_box.caret == text_box.anchor) text_box.anchor = -1;
  notify_changed();
}

// The common path for typing, pasting, line breaks and removing a selection. Without a selection
// the count is 0 and the text is inserted at the caret; an empty text deletes. The caret ends up
// behind the new text.
void PdfCanvasController::replace_text_box_selection(const std::u16string& text) {
  const auto [start, count] = text_box_selection();
  text_box.text.replace(size_t(start), size_t(count), text);
  text_box.anchor = -1;
  text_box.caret = start + std::int64_t(text.size());
  notify_changed();
}

// Finds the caret's next stop without moving it. By character it goes to the edge of a cluster, by
// word to the edge of a word, and at either end of the text it stays there.
std::int64_t PdfCanvasController::text_box_step(std::int64_t index, bool forward, bool by_word) const {
  const std::u16string& t = text_box.text;
  const std::int64_t n = std::int64_t(t.size());
  std::int64_t i = std::clamp<std::int64_t>(index, 0, n);
  if (!by_word) {
    if (forward) {
      if (i >= n) return n;
      const auto [s, l] = velo::utf16_clamp_caret(t, size_t(i));
      const std::int64_t end = std::int64_t(s + l);
      // Guarantees progress of at least one unit even if the cluster doesn't reach past the index;
      // the backward branch does the same.
      return end > i ? end : i + 1;
    }
    if (i < 1) return 0;
    const std::int64_t s = std::int64_t(velo::utf16_clamp_caret(t, size_t(i - 1)).first);
    return s < i ? s : i - 1;
  }
  // Skips what lies between words, then the word itself. In "foo, bar" a step from 3 passes the
  // comma and space to 5 and stops at 8; stepping back from 8 stops at 5.
  if (forward) {
    while (i < n && text_box_char_class(i) != 0) ++i;
    while (i < n && text_box_char_class(i) == 0) ++i;
    return i;
  }
  while (i > 0 && text_box_char_class(i - 1) != 0) --i;
  while (i > 0 && text_box_char_class(i - 1) == 0) --i;
  return i;
}

// The run of one class around the index, as start and count. Punctuation and spaces form runs too:
// index 1 in "a--b" gives {1, 2}. An index at or past the end uses the last unit.
std::pair<std::int64_t, std::int64_t> PdfCanvasController::text_box_word_range(std::int64_t index) const {
  const std::int64_t n = std::int64_t(text_box.text.size());
  if (n == 0) return {0, 0};
  std::int64_t c = std::clamp<std::int64_t>(index, 0, n - 1);
  // A hit on the space right behind a word means the word: index 3 in "foo bar" gives {0, 3}. At
  // index 0 the probe of -1 returns -1, so nothing shifts.
  if (text_box_char_class(c) == 1 && text_box_char_class(c - 1) == 0) --c;
  int d = text_box_char_class(c);
  if (d < 0 && c > 0) d = text_box_char_class(--c);
  if (d < 0) return {c, 0};
  std::int64_t s = c, e = c + 1;
  while (s > 0 && text_box_char_class(s - 1) == d) --s;
  while (e < n && text_box_char_class(e) == d) ++e;
  return {s, e - s};
}

// The stretch between line breaks, without the breaks themselves: in "ab\ncd" index 4 gives {3, 2}
// and index 2, on the break, gives {0, 2}. An empty paragraph has count 0.
std::pair<std::int64_t, std::int64_t> PdfCanvasController::text_box_paragraph_range(std::int64_t index) const {
  const std::u16string& t = text_box.text;
  const std::int64_t n = std::int64_t(t.size());
  const std::int64_t i = std::clamp<std::int64_t>(index, 0, n);
  std::int64_t s = i, e = i;
  while (s > 0 && t[size_t(s - 1)] != u'\n') --s;
  while (e < n && t[size_t(e)] != u'\n') ++e;
  return {s, e - s};
}

// Returns whether the key was used up. The first switch handles the editing keys with or without
// modifiers, the second the Ctrl shortcuts; the selection is read once for both, before anything
// changes.
bool PdfCanvasController::text_box_key_down(const CanvasKeyEvent& e) {
  if (!text_box.editing) return false;
  const bool shift = e.modifiers & kModShift, alt = e.modifiers & kModAlt;
  const bool ctrl = e.modifiers & (kModCtrl | kModCtrlAlt);
  const std::int64_t n = std::int64_t(text_box.text.size());
  const auto [sel_start, sel_count] = text_box_selection();
  switch (e.key) {
    case 27:
      // Escape ends the typing: what was typed stays as the box, an empty box goes.
      close_text_box();
      return true;
    case 13:
      if (ctrl)
        finish_text_box();
      else
        replace_text_box_selection(u"\n");
      return true;
    case 37:
    case 39: {
      const bool right = e.key == 39;
      // A plain arrow on a selection collapses it instead of stepping: with 2 to 5 selected, right
      // lands on 5 and left on 2. With Shift, or with nothing selected, the caret itself moves.
      if (shift || sel_count == 0) {
        std::int64_t target;
        // Ctrl takes precedence over Alt and goes to the paragraph's edge. The range excludes the
        // line break, so pressing it again at that edge stays put.
        if (ctrl) {
          const auto [ps, pc] = text_box_paragraph_range(text_box.caret);
          target = right ? ps + pc : ps;
        } else {
          target = text_box_step(text_box.caret, right, alt);
        }
        set_text_box_caret(target, shift);
      } else {
        text_box.caret = right ? sel_start + sel_count : sel_start;
        text_box.anchor = -1;
        notify_changed();
      }
      return true;
    }
    case 38:
    case 40: {
      set_text_box_caret(std::clamp<std::int64_t>(text_box_line_move(text_box.caret, e.key == 38 ? -1 : 1), 0, n), shift);
      return true;
    }
    case 8:
    case 46: {
      // With a selection both deleting keys do the same: they remove it and nothing beside it.
      if (sel_count > 0) {
        replace_text_box_selection(u"");
        return true;
      }
      const std::int64_t caret = std::clamp<std::int64_t>(text_box.caret, 0, n);
      // Nothing to delete on that side, yet the key still counts as used.
      if ((e.key == 8 && caret == 0) || (e.key == 46 && caret >= n)) return true;
      // Key 8 removes the cluster that ends before the caret, key 46 the one at the caret, so a
      // character made of several units goes as a whole. The caret moves to the cluster's start in
      // both cases.
      const auto [cs, cl] = velo::utf16_clamp_caret(text_box.text, size_t(e.key == 8 ? caret - 1 : caret));
      text_box.text.erase(cs, std::max<size_t>(cl, 1));
      text_box.caret = std::int64_t(cs);
      text_box.anchor = -1;
      notify_changed();
      return true;
    }
    case 36:
    case 35:
      // These go to the start and end of the whole text, not of the wrapped line.
      set_text_box_caret(e.key == 36 ? 0 : n, shift);
      return true;
    default:
      break;
  }
  if (ctrl) {
    // Ctrl together with Shift or Alt is no editor shortcut and is reported as unused.
    if (shift || alt) return false;
    switch (e.key) {
      case 65:
        // In an empty text anchor and caret would both be 0, while the model marks "no selection"
        // with -1.
        if (n > 0) {
          text_box.anchor = 0;
          text_box.caret = n;
        }
        notify_changed();
        return true;
      case 67:
      case 88:
        if (sel_count > 0) {
          // The clipboard is written before cutting, because the offsets refer to the text as it
          // still stands. Without a selection the clipboard keeps its content.
          velo::clipboard_write_text(veloui::utf16_to_utf8_replacing(text_box.text.substr(size_t(sel_start), size_t(sel_count))));
          if (e.key == 88) replace_text_box_selection(u"");
        }
        return true;
      case 86: {
        const std::u16string pasted = read_clipboard_text();
        if (!pasted.empty()) replace_text_box_selection(pasted);
        return true;
      }
      default:
        return false;
    }
  }
  // While editing, a key without Ctrl is used up even if it does nothing here; its characters
  // arrive through text_box_char.
  return true;
}

// Judges by the first code point but inserts the whole text of the event. A line feed passes,
// while other codes below 0x20, such as a tab, and the range F700 to F8FF are used up without
// inserting anything.
bool PdfCanvasController::text_box_char(const CanvasKeyEvent& e) {
  if (!text_box.editing) return false;
  if (e.text.empty()) return true;
  const char32_t c = first_code_point(e.text);
  if (c == 0x0A || (c >= 0x20 && !(c >= 0xF700 && c <= 0xF8FF)))
    replace_text_box_selection(velo::utf8_decode_to_utf16(e.text));
  return true;
}

// Handles a press inside the box; a press outside returns false and changes nothing. The left and
// top edges belong to the box, the right and bottom ones don't. Written as !(width > 0), the size
// test also rejects NaN.
bool PdfCanvasController::text_box_press(velo::Point p, int clicks, bool extend) {
  const velo::Rect& b = text_box.box;
  if (!text_box.editing || !(b.width > 0) || !(b.height > 0)) return false;
  if (p.x < b.x || p.y < b.y || p.x >= b.x + b.width || p.y >= b.y + b.height) return false;
  const std::int64_t i = text_box_index_at(p);
  text_box.dragging = true;
  text_box.press_pending = true;
  // An extending press keeps the existing anchor, or plants it at the old caret, and later drags
  // go by character whatever the click count.
  if (extend) {
    if (text_box.anchor == -1) text_box.anchor = text_box.caret;
    text_box.caret = i;
    if (text_box.anchor == text_box.caret) text_box.anchor = -1;
    text_box.granularity = 0;
    text_box.unit_start = text_box.unit_end = -1;
    notify_changed();
    return true;
  }
  std::pair<std::int64_t, std::int64_t> range{i, 0};
  text_box.granularity = 0;
  if (clicks == 2) {
    range = text_box_word_range(i);
    text_box.granularity = 1;
  } else if (clicks >= 3) {
    range = text_box_paragraph_range(i);
    text_box.granularity = 2;
  }
  // Remembers the pressed word or paragraph so that a drag can't shrink the selection below it.
  // Double-clicking "bar" in "foo bar" records 4 to 7, with anchor 4 and caret 7.
  text_box.unit_start = range.first;
  text_box.unit_end = range.first + range.second;
  // An empty range, as from a single click or an empty paragraph, just places the caret.
  text_box.anchor = range.second > 0 ? range.first : -1;
  text_box.caret = range.first + range.second;
  notify_changed();
  return true;
}

bool PdfCanvasController::text_box_drag(velo::Point p) {
  // A double click that opened the box drags a selection too (by character).
  if (!text_box.editing || !(text_box.dragging || text_box.press_pending)) return false;
  const std::int64_t i = text_box_index_at(p);
  // Selects the union of the pressed unit and the one under the pointer. In "foo bar baz",
  // pressing "bar" (4 to 7) and dragging into "foo" gives anchor 0 and caret 7.
  if ((text_box.granularity == 1 || text_box.granularity == 2) && text_box.unit_start >= 0) {
    const auto [s, n] = text_box.granularity == 1 ? text_box_word_range(i) : text_box_paragraph_range(i);
    text_box.caret = std::max(s + n, text_box.unit_end);
    text_box.anchor = std::min(text_box.unit_start, s);
  } else {
    // The first movement plants the anchor at the caret left by the press.
    if (text_box.anchor == -1) text_box.anchor = text_box.caret;
    text_box.caret = std::clamp<std::int64_t>(i, 0, std::int64_t(text_box.text.size()));
  }
  if (text_box.caret == text_box.anchor) text_box.anchor = -1;
  notify_changed();
  return true;
}

// The pending press is cleared even without a drag, or later pointer movement would go on
// selecting. The result tells whether a drag had been running.
bool PdfCanvasController::text_box_release() {
  text_box.press_pending = false;
  if (!text_box.dragging) return false;
  text_box.dragging = false;
  return true;
}
