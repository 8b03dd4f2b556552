/*
 * Finds the places to sign on a page from two sources: the widgets of signature fields, and label
 * phrases in the page's text that have room to write near them. Glyphs are joined into words,
 * words are matched against a phrase table, and a matched label is paired with a cell, underscores
 * or a ruled line, then perhaps with a date area on the same line. Field widgets and detected
 * spots go into one list, sorted by confidence, from which a spot overlapping a better one is
 * dropped. The word step needs the text model alone, while the form and path steps read the
 * document.
 */
#include "document/signature_spots.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "document/text_helpers.h"
#include "edit/forms/form_read.h"
#include "edit/objects/prepare.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"

namespace velo {

namespace {

constexpr const char* kFieldTooltip =
    "This is a signature form field. Velomark places a picture of your signature here; it does not create a "
    "cryptographic digital signature.";
constexpr const char* kInitialsTooltip =
    "This spot asks for INITIALS. Detected from the page's own text and rules \xE2\x80\x94 not a form field.";
constexpr const char* kDetectedTooltip = "Detected from the page's own text and rules \xE2\x80\x94 not a form field.";

// True for text of underscores and spaces with at least four underscores, so "__ __" counts and
// "___" does not.
bool underscore_text(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if (c == '_') {
      ++count;
    } else if (c != ' ') {
      return false;
    }
  }
  return count >= 4;
}

// Position of a glyph's origin along its writing direction, and below it the offset across that
// direction. For horizontal text (dx 1, dy 0) these are plain x and y, so the same tests serve
// rotated text.
double spot_along(const TextGlyph& g) { return g.dx * g.x + g.dy * g.y; }
double spot_across(const TextGlyph& g) { return g.dx * g.y - g.dy * g.x; }

// Whether glyph i + 1 continues the word of glyph i. It reads i + 1 unchecked, so the caller must
// make sure that glyph exists.
bool glyphs_join(const PageTextModel& m, std::size_t i) {
  const TextGlyph& a = m.glyphs[i];
  const TextGlyph& b = m.glyphs[i + 1];
  if (a.run != b.run || is_space_glyph(a.text) || is_space_glyph(b.text) || b.text.empty()) return false;
  // For unit directions a product above 0.9998 means less than about 1.2 degrees apart. The
  // negated comparisons here also refuse NaN.
  if (!(a.dx * b.dx + a.dy * b.dy > 0.9998)) return false;
  if (!(std::fabs(spot_across(a) - spot_across(b)) <= std::max(0.5 * std::max(a.size, b.size), 1.0))) return false;
  // Without a width the gap cannot be measured, so glyphs that passed the tests above are joined.
  if (!(a.width > 0)) return true;
  return spot_along(b) - spot_along(a) - a.width <= m.wordGapThreshold(i, i + 1);
}

// A phrase word that need not be exact matches as a prefix: "signature" also takes the key
// "signatures". A key shorter than the phrase word never matches.
bool word_matches(const SpotWord& w, const std::string& phrase_word, bool exact) {
  if (exact) return w.key == phrase_word;
  return w.key.compare(0, phrase_word.size(), phrase_word) == 0;
}

// The words of each phrase of the table, split once: every word of every page is matched.
const std::vector<std::vector<std::string>>& label_phrase_words() {
  static const std::vector<std::vector<std::string>> split = [] {
    std::vector<std::vector<std::string>> out;
    for (const LabelPhrase& phrase : signature_label_phrases()) out.push_back(split_words(phrase.phrase));
    return out;
  }();
  return split;
}

// The best phrase whose words start at word s, or null; `*last` is its last word.
const LabelPhrase* match_label(const std::vector<SpotWord>& words, std::size_t s, std::size_t* last) {
  // The highest score wins, and at equal scores the phrase reaching further. For the words
  // "signature of", "signature" scores 80 and "signature of" 90, so the latter is returned with
  // `*last` at s + 1. On a null return `*last` is 0 and means nothing.
  const LabelPhrase* best = nullptr;
  std::size_t best_last = 0;
  const std::vector<LabelPhrase>& phrases = signature_label_phrases();
  const std::vector<std::vector<std::string>>& split = label_phrase_words();
  for (std::size_t k = 0; k < phrases.size(); ++k) {
    const LabelPhrase& phrase = phrases[k];
    const std::vector<std::string>& parts = split[k];
    const std::size_t n = parts.size();
    if (n == 0 || s + n > words.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) {
      const SpotWord& w = words[s + i];
      ok = w.line == words[s].line && w.horizontal && word_matches(w, parts[i], phrase.exact);
      // A phrase reads as one: "Signature: ____ Date:" is not the phrase "signature date".
      if (ok && i > 0) ok = w.runPosition == words[s + i - 1].runPosition + 1;
    }
    if (!ok) continue;
    const std::size_t e = s + n - 1;
    if (!best || phrase.score > best->score || (phrase.score == best->score && e > best_last)) {
      best = &phrase;
      best_last = e;
    }
  }
  *last = best_last;
  return best;
}

double spot_area(double x1, double y1, double x2, double y2) { return std::max(0.0, x2 - x1) * std::max(0.0, y2 - y1); }

// Two areas overlap when they share more than 35% of the smaller one: a 100 by 20 area (2000) must
// share over 700. Measuring against the smaller lets a small area inside a large one count. Areas
// that merely touch do not.
bool spots_overlap(const PageSpot& a, const PageSpot& b) {
  const double w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
  const double h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
  if (!(w > 0 && h > 0)) return false;
  const double smaller = std::min(spot_area(a.x1, a.y1, a.x2, a.y2), spot_area(b.x1, b.y1, b.x2, b.y2));
  return smaller > 0 && w * h > 0.35 * smaller;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // `at` may equal the size: the search then finds nothing, no word is added, and `at` moves past
  // the end to stop the loop.
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

const std::vector<LabelPhrase>& signature_label_phrases() {
  // The columns are phrase, score, exact and initials. "x" must be exact, or as a prefix it would
  // match any word beginning with x. Scores stay below the 100 given to field widgets, which keeps
  // real fields first in the result.
  static const std::vector<LabelPhrase> table = {
      {"your signature", 95, false, false},      {"spouses signature", 95, false, false},
      {"spouse signature", 95, false, false},    {"authorized signature", 95, false, false},
      {"authorised signature", 95, false, false}, {"employees signature", 95, false, false},
      {"employee signature", 95, false, false},  {"employers signature", 95, false, false},
      {"customers signature", 95, false, false}, {"customer signature", 95, false, false},
      {"applicants signature", 95, false, false}, {"applicant signature", 95, false, false},
      {"taxpayers signature", 95, false, false}, {"taxpayer signature", 95, false, false},
      {"preparers signature", 95, false, false}, {"preparer signature", 95, false, false},
      {"witness signature", 95, false, false},   {"signature of", 90, false, false},
      {"sign here", 90, false, false},           {"please sign here", 92, false, false},
      {"signature date", 85, false, false},      {"digital signature", 70, false, false},
      {"signature", 80, false, false},           {"signatures", 75, false, false},
      {"signed by", 60, false, false},           {"initials", 90, true, true},
      {"your initials", 92, false, true},        {"initials of", 88, false, true},
      {"initial here", 92, false, true},         {"please initial", 90, false, true},
      {"x", 55, true, false},
  };
  return table;
}

// Cuts the glyphs into words in model order and notes for each word its box, line and place in its
// run; the label and date searches rely on that order.
std::vector<SpotWord> build_spot_words(const PageTextModel& m) {
  std::vector<SpotWord> words;
  const std::size_t n = m.glyphs.size();
  std::size_t i = 0;
  while (i < n) {
    if (is_space_glyph(m.glyphs[i].text)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // A glyph with empty text becomes a word of its own: this test stops it from taking followers,
    // and glyphs_join refuses it as a follower.
    if (!m.glyphs[i].text.empty())
      while (j + 1 < n && glyphs_join(m, j)) ++j;
    SpotWord w;
    const TextGlyph& first = m.glyphs[i];
    bool boxed = false;
    for (std::size_t k = i; k <= j; ++k) {
      const TextGlyph& g = m.glyphs[k];
      w.text += g.text;
      const auto b = g.pageBox();
      if (!boxed) {
        w.x0 = b[0], w.y0 = b[1], w.x1 = b[2], w.y1 = b[3];
        boxed = true;
      } else {
        w.x0 = std::min(w.x0, b[0]), w.y0 = std::min(w.y0, b[1]);
        w.x1 = std::max(w.x1, b[2]), w.y1 = std::max(w.y1, b[3]);
      }
      w.size = std::max(w.size, g.size);
    }
    w.key = label_key(w.text);
    w.baseline = first.y;
    w.line = m.lineOf(i);
    w.underscores = underscore_text(w.text);
    // Taken from the first glyph, which speaks for the word since joined glyphs share nearly the
    // same direction. Text running right to left, with a negative dx, is not horizontal here.
    w.horizontal = first.dx > 0.9998;
    // A word continues the run when it is on the same line, near the same baseline and close
    // behind the previous word; otherwise runPosition stays 0. At size 10 the baselines may differ
    // by 4 and the gap may reach 12, so a "Date" standing 30 to the right starts a new run.
    if (!words.empty()) {
      const SpotWord& prev = words.back();
      const double em = std::max(prev.size, w.size);
      if (prev.line == w.line && std::fabs(prev.baseline - w.baseline) <= 0.4 * em && w.x0 - prev.x1 <= 1.2 * em &&
          w.x0 >= prev.x0)
        w.runPosition = prev.runPosition + 1;
    }
    words.push_back(std::move(w));
    i = j + 1;
  }
  return words;
}

std::vector<RuleBox> find_rules_and_boxes(pdfm::Doc& doc, int page, double pageWidth) {
  std::vector<RuleBox> out;
  const pdfc::Segmentation segs = pdfw::segment_page(doc, page);
  for (const pdfc::Segment& s : segs.segments) {
    // A path ended by the operator n paints nothing, and a clipping path bounds other content, so
    // neither is taken for a visible line or cell.
    if (s.kind != pdfc::SegmentKind::Path || !s.has_bbox || s.paint_op == pdfc::OpCode::n || s.clips) continue;
    const double w = s.bbox[2] - s.bbox[0], h = s.bbox[3] - s.bbox[1];
    RuleBox r{s.bbox[0], s.bbox[1], s.bbox[2], s.bbox[3], false, false};
    // The height ranges do not meet, so a path is a rule or a box but not both. On a page 612 wide
    // a box may be up to 520.2 wide, which leaves out frames around the whole page; with no usable
    // page width that limit is dropped.
    r.rule = w >= 36 && h <= 3.5;
    r.box = w >= 48 && h >= 10 && h <= 120 && (!(pageWidth > 0) || w <= 0.85 * pageWidth);
    if (r.rule || r.box) out.push_back(r);
  }
  return out;
}

// Tries four kinds of place in a fixed order and returns the first that fits, so a cell wins over
// underscores, and those over rules. Limits scale with the label's font size `f`: at 10, `tol` is
// 1.5, `tall` 60 and `h` 22. When nothing fits, the area comes back with `found` false.
FillArea find_fill_area(const std::vector<RuleBox>& rules, const std::vector<SpotWord>& words, std::size_t first,
                        std::size_t last, double x0, double y0, double x1, double y1, double f) {
  const double tol = std::max(0.15 * f, 1.0);
  const double bottom = y0 - tol;
  const double tall = std::max(6 * f, 60.0);
  const double h = std::max(2.2 * f, 14.0);
  FillArea area;
  const auto found = [&area](std::int32_t kind, double ax1, double ay1, double ax2, double ay2) {
    area = FillArea{true, kind, ax1, ay1, ax2, ay2};
    return area;
  };
  // 1. The smallest cell around the label.
  const RuleBox* cell = nullptr;
  for (const RuleBox& b : rules) {
    // The label may stick out of the cell by 1 unit on a side. Boxes higher than `tall` are passed
    // over, being too high to be the cell of one label.
    if (!b.box || !(b.x0 <= x0 + 1 && b.x1 >= x1 - 1 && b.y0 <= y0 + 1 && b.y1 >= y1 - 1) || b.y1 - b.y0 > tall)
      continue;
    if (!cell || spot_area(b.x0, b.y0, b.x1, b.y1) < spot_area(cell->x0, cell->y0, cell->x1, cell->y1)) cell = &b;
  }
  // Room is looked for below the label, then above it, then to its right. With size 10, a cell
  // from y 100 to 130 and a label from 115 to 125, 13.5 is free below, more than the 12 needed, so
  // the area runs from 100 to 113.5. A cell without room in any of these falls through to the
  // later steps.
  if (cell) {
    const double room = std::max(1.2 * f, 10.0);
    if (bottom - cell->y0 >= room) return found(SpotCell, cell->x0, cell->y0, cell->x1, bottom);
    if (cell->y1 - (y1 + tol) >= room) return found(SpotCell, cell->x0, y1 + tol, cell->x1, cell->y1);
    if (cell->x1 - x1 >= tall) return found(SpotCell, x1 + 0.5 * f, cell->y0, cell->x1, cell->y1);
  }
  // 2. Underscores just after the label.
  if (first < words.size() && last < words.size()) {
    // Looks at no more than three words after the label, counting those it skips, and gives up
    // when the underscores start more than four font sizes away.
    for (std::size_t k = last + 1, seen = 0; k < words.size() && seen < 3; ++k, ++seen) {
      const SpotWord& w = words[k];
      if (w.line != words[first].line) break;
      if (!w.underscores || w.x0 < x1 - 1) continue;
      if (w.x0 - x1 > 4 * f) break;
      return found(SpotUnderscores, w.x0, w.y0, w.x1, w.y0 + h);
    }
  }
  // 3. A rule at the label's baseline, to its right.
  const double baseline = first < words.size() ? words[first].baseline : y0;
  const RuleBox* right = nullptr;
  double right_gap = 0;
  for (const RuleBox& r : rules) {
    if (!r.rule) continue;
    const double mid = (r.y0 + r.y1) / 2;
    const double gap = r.x0 - x1;
    // The rule's middle may lie from 0.9 font size below the baseline to 0.35 above it. It must
    // also start no more than 1 unit left of the label's end and run on for 36 units, so a line
    // under the label itself is left to step 4.
    if (!(mid >= baseline - 0.9 * f && mid <= baseline + 0.35 * f)) continue;
    if (!(gap >= -1 && gap <= 4 * f) || !(r.x1 - std::max(x1, r.x0) >= 36)) continue;
    if (!right || gap < right_gap) right = &r, right_gap = gap;
  }
  if (right) return found(SpotRuleRight, std::max(x1 + 0.3 * f, right->x0), right->y1, right->x1, right->y1 + h);
  // 4. A rule below the label.
  const RuleBox* below = nullptr;
  double below_d = 0;
  for (const RuleBox& r : rules) {
    if (!r.rule) continue;
    const double d = y0 - (r.y0 + r.y1) / 2;
    if (!(d >= 1 && d <= std::max(5 * f, 34.0))) continue;
    // The rule must run under at least half of the label's width, or a line belonging to a
    // neighbouring column could be taken.
    if (!(std::min(x1, r.x1) - std::max(x0, r.x0) >= 0.5 * (x1 - x0))) continue;
    if (!below || d < below_d) below = &r, below_d = d;
  }
  if (below) {
    const double ax1 = std::max(x0, below->x0);
    // Caps the area on a long rule: a label 60 wide at x 72 gets max(180, 220) = 220, so the area
    // ends at 292 even if the rule goes on to 540.
    const double ax2 = std::min(below->x1, x0 + std::max(3 * (x1 - x0), 220.0));
    const double ay1 = below->y1;
    if (ax2 - ax1 >= 40 && bottom - ay1 >= 8) return found(SpotRuleBelow, ax1, ay1, ax2, bottom);
  }
  return area;
}

// Looks along the label's line for a separate "date" word with its own writing area. The spot is
// changed only when one is accepted, so its other fields must be set before the call.
void attach_date_area(const std::vector<RuleBox>& rules, const std::vector<SpotWord>& words, std::size_t first,
                      std::size_t last, PageSpot& spot) {
  if (first >= words.size()) return;
  const SpotWord& label = words[first];
  const double b = label.size > 0 ? label.size : 8;
  for (std::size_t k = last + 1; k < words.size() && words[k].line == label.line; ++k) {
    const SpotWord& w = words[k];
    // A runPosition of 0 demands that "date" starts its own run, which leaves out the word inside
    // a sentence or a phrase such as "signature date".
    if (!w.horizontal || w.key != "date" || w.runPosition != 0 || std::fabs(w.baseline - label.baseline) > 0.5 * b)
      continue;
    if (w.x0 < spot.x2 - 1 && w.x0 < label.x1) continue;
    // This ends the search, unlike the tests around it, which go on to the next word.
    if (w.x0 - label.x1 > 340) return;
    const FillArea a = find_fill_area(rules, words, k, k, w.x0, w.y0, w.x1, w.y1, w.size > 0 ? w.size : b);
    const double width = a.x2 - a.x1;
    if (!a.found || width < 24 || a.y2 - a.y1 < 7) continue;
    // A date area lying mostly over the signature's own width would be the same line again. With
    // the date area from 100 to 200 and the spot from 40 to 160, 60 of 100 is shared, so it is
    // refused.
    if (std::min(a.x2, spot.x2) - std::max(a.x1, spot.x1) > 0.5 * width) continue;
    spot.hasDate = true;
    spot.dateX1 = a.x1, spot.dateY1 = a.y1, spot.dateX2 = a.x2, spot.dateY2 = a.y2;
    spot.dateLabel = w.text;
    return;
  }
}

PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms) {
  return detect_signature_spots(doc, page, forms, nullptr);
}

SpotText spot_text_of(const PageTextModel& model) {
  SpotText out;
  // Kept apart from the word list because a page holding just space glyphs has text but no words.
  out.glyphs = !model.glyphs.empty();
  if (out.glyphs) out.words = build_spot_words(model);
  return out;
}

PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms, const PageTextModel* text) {
  // Tested before the text model is built, so that an invalid or tombstoned page costs no reading.
  if (page < 0 || std::size_t(page) >= doc.model.pages.size() || doc.model.pages[std::size_t(page)].tombstone)
    return PageSpots();
  return detect_signature_spots(doc, page, forms, spot_text_of(text ? *text : build_page_text_model(doc, page)));
}

PageSpots detect_signature_spots(pdfm::Doc& doc, int page, const pdfform::Forms* forms, const SpotText& text) {
  PageSpots result;
  if (page < 0 || std::size_t(page) >= doc.model.pages.size()) return result;
  const pdfm::PageRec& rec = doc.model.pages[std::size_t(page)];
  if (rec.tombstone) return result;
  const double page_width = rec.media_box[2] - rec.media_box[0];
  // Asked of every page in turn: what the page's reading resolves is not kept with the document.
  const pdfm::WalkRead walking(doc);

  // Declared outside the branch because `forms` may point to it for the rest of the call. When the
  // form cannot be read it stays empty, and labels in the text are still searched.
  pdfform::Forms read_here;
  if (!forms) {
    try {
      read_here = pdfform::read(doc);
    } catch (const std::exception&) {
      read_here = pdfform::Forms{};
    }
    forms = &read_here;
  }
  std::vector<PageSpot>& spots = result.spots;
  for (const pdfform::Field& field : forms->fields) {
    if (field.kind != pdfform::FieldKind::Signature) continue;
    for (const pdfform::Widget& w : field.widgets) {
      // By page record, so that a moved or deleted page does not take another page's widgets.
      if (w.page_index != page || !w.has_rect || w.hidden) continue;
      // Leaves out fields with no visible place, such as a widget with an empty rectangle.
      if (!(w.rect[2] - w.rect[0] >= 4 && w.rect[3] - w.rect[1] >= 4)) continue;
      PageSpot s;
      s.kind = SpotWidget;
      s.x1 = w.rect[0], s.y1 = w.rect[1], s.x2 = w.rect[2], s.y2 = w.rect[3];
      s.label = field.name;
      s.fieldName = field.name;
      s.confidence = 100;
      s.isField = true;
      s.tooltip = kFieldTooltip;
      spots.push_back(std::move(s));
    }
  }
  const auto sort_spots = [&spots] {
    std::sort(spots.begin(), spots.end(), [](const PageSpot& a, const PageSpot& b) {
      // Best first, then higher on the page, as y grows upwards. Spots equal in both come in no
      // fixed order.
      if (a.confidence != b.confidence) return a.confidence > b.confidence;
      return a.y2 > b.y2;
    });
  };

  if (!text.glyphs) {
    sort_spots();
    return result;
  }
  const std::vector<SpotWord>& words = text.words;
  // The page's paths are read only for a page that has a label: most pages have none.
  std::vector<RuleBox> rules;
  bool rules_read = false;
  std::size_t s = 0;
  while (s < words.size()) {
    const SpotWord& start = words[s];
    // A label may start at one of the first three words of its run. In "please return the
    // signature" the last word has runPosition 3 and is skipped, which keeps most running prose
    // from giving labels.
    if (!start.horizontal || start.key.empty() || start.runPosition > 2) {
      ++s;
      continue;
    }
    std::size_t e = s;
    const LabelPhrase* phrase = match_label(words, s, &e);
    if (!phrase) {
      ++s;
      continue;
    }
    double x0 = words[s].x0, y0 = words[s].y0, x1 = words[s].x1, y1 = words[s].y1, f = 0;
    std::string label;
    for (std::size_t k = s; k <= e; ++k) {
      const SpotWord& w = words[k];
      x0 = std::min(x0, w.x0), y0 = std::min(y0, w.y0), x1 = std::max(x1, w.x1), y1 = std::max(y1, w.y1);
      f = std::max(f, w.size);
      label += (k == s ? "" : " ") + w.text;
    }
    if (!(f > 0)) f = 8;
    if (!rules_read) {
      rules = find_rules_and_boxes(doc, page, page_width);
      rules_read = true;
    }
    const FillArea area = find_fill_area(rules, words, s, e, x0, y0, x1, y1, f);
    // Moves on by one word, not past the phrase, so that a shorter phrase starting inside this one
    // still gets its try.
    if (!area.found || area.x2 - area.x1 < 30 || area.y2 - area.y1 < 8) {
      ++s;
      continue;
    }
    PageSpot spot;
    spot.detected = true;
    spot.kind = area.kind;
    spot.x1 = area.x1, spot.y1 = area.y1, spot.x2 = area.x2, spot.y2 = area.y2;
    spot.label = std::move(label);
    // A rule below is the weakest sign of the four, so "signature" there gets 80 - 5 = 75 and
    // yields to an overlapping spot found another way at 80.
    spot.confidence = phrase->score - (area.kind == SpotRuleBelow ? 5 : 0);
    spot.initials = phrase->initials;
    spot.tooltip = phrase->initials ? kInitialsTooltip : kDetectedTooltip;
    attach_date_area(rules, words, s, e, spot);
    spots.push_back(std::move(spot));
    // Continues after the phrase, so the "signature" in "employee signature" does not give a
    // second spot.
    s = e + 1;
  }
  sort_spots();
  std::vector<PageSpot> kept;
  // Relies on the sort above: a candidate is compared with better or equal spots already kept, so
  // a field's widget at 100 removes a detected label area lying over it.
  for (PageSpot& candidate : spots) {
    bool overlaps = false;
    for (const PageSpot& k : kept) overlaps = overlaps || spots_overlap(candidate, k);
    if (!overlaps) kept.push_back(std::move(candidate));
  }
  spots = std::move(kept);
  return result;
}

}  // namespace velo
