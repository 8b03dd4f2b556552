// The dialog host's toolkit-free rules.
#include "app/dialogs/dialog_rules.h"

#include <algorithm>
#include <cmath>

namespace velowin {

// Computes what the dialog's controls show and how the card is arranged, from the arguments alone
// and with no state kept between calls. picture_pixel_size limits the scale through
// clamp_picture_scale and rounds through round_half_away. card_layout walks the fields once, in
// order, and asks label_above_control and kind_stretches how each cell sits in its row.
bool number_text_allowed(const std::u16string& text, bool real_number) {
  bool seen_point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') continue;
    if (!real_number) return false;
    // A lone "-" or "." passes too, since the text may be half typed; acceptance does not mean
    // that it parses as a number.
    if (c == u'-' && i == 0) continue;
    if (c == u'.' && !seen_point) {
      seen_point = true;
      continue;
    }
    return false;
  }
  return true;
}

int combo_selection(int index, int option_count) {
  // Must come first: std::clamp is undefined when the upper bound, here -1, lies below the lower
  // one.
  if (option_count <= 0) return -1;
  return std::clamp(index, 0, option_count - 1);
}

int segment_selection(int index, int option_count) {
  // Unlike a combo, an index that is too high selects nothing: with three segments, -2 gives 0 but
  // 3 gives -1.
  const int i = std::max(index, 0);
  return i < option_count ? i : -1;
}

int round_half_away(double v) { return int(std::lround(v)); }

// Keeps the range from being empty: 5 and 5 give 6.
double slider_maximum(double min, double max) { return max > min ? max : min + 1; }

double progress_maximum(double max) { return max > 0 ? max : 100; }

int multiline_height(int lines) { return (lines > 0 ? lines : 6) * 19 + 16; }

double pointer_pressure(bool pen, double reported) {
  if (!pen) return 1.0;
  // NaN fails the comparison and becomes 1.0, as 0 does.
  return reported > 0 && reported <= 1 ? reported : 1.0;
}

void built_picture_size(const DlgField& field, int* width, int* height) {
  const bool canvas = field.kind == kDlgCanvas;
  // Either pointer may be null when the caller wants one dimension only.
  if (width) *width = field.width > 0 ? field.width : canvas ? kCanvasDefaultWidth : kPreviewDefaultWidth;
  if (height) *height = field.height > 0 ? field.height : canvas ? kCanvasDefaultHeight : kPreviewDefaultHeight;
}

double clamp_picture_scale(double scale) {
  // Negated so that NaN also gives 1; `scale < 1` would let it through.
  if (!(scale >= 1)) return 1;
  return std::min(scale, 3.0);
}

void picture_pixel_size(const DlgField& field, double scale, int* logical_w, int* logical_h, int* pixel_w,
                        int* pixel_h) {
  const int w = field.width > 0 ? field.width : kPreviewDefaultWidth;
  const int h = field.height > 0 ? field.height : kPreviewDefaultHeight;
  const double s = clamp_picture_scale(scale);
  if (logical_w) *logical_w = w;
  if (logical_h) *logical_h = h;
  // A width of 125 at scale 1.5 is 187.5 and gives 188 pixels.
  if (pixel_w) *pixel_w = std::max(1, round_half_away(w * s));
  if (pixel_h) *pixel_h = std::max(1, round_half_away(h * s));
}

bool label_in_first_column(const DlgField& field) {
  return !field.label.empty() &&
         (field.kind == kDlgNumber || field.kind == kDlgColorWell || field.kind == kDlgSlider);
}

bool label_above_control(const DlgField& field) {
  if (field.label.empty()) return false;
  return field.kind == kDlgPassword || field.kind == kDlgCombo || (field.kind == kDlgText && !field.multiline);
}

bool kind_stretches(int kind) {
  switch (kind) {
    case kDlgNumber:
    case kDlgCheck:
    case kDlgRadio:
    case kDlgColorWell:
    case kDlgAction:
    case kDlgCanvas:
      return false;
    default:
      return kind >= 0 && kind < kDlgKindCount;
  }
}

bool kind_aligns_left(int kind) {
  return kind == kDlgNumber || kind == kDlgCheck || kind == kDlgRadio || kind == kDlgColorWell ||
         kind == kDlgAction || kind == kDlgCanvas;
}

std::vector<CardRow> card_layout(const std::vector<DlgField>& fields, bool has_head_text) {
  std::vector<CardRow> rows;
  bool star_taken = false, label_above = false;
  bool card_has_child = has_head_text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DlgField& f = fields[i];
    if (f.kind < 0 || f.kind >= kDlgKindCount) continue;
    bool starts_row = false;
    // The first field kept opens a row even with same_row set; rows.back() below relies on a row
    // being there.
    if (!f.same_row || rows.empty()) {
      CardRow row;
      // Read before card_has_child is set, so a heading that comes first on a card without head
      // text gets no margin.
      row.top_margin = f.kind == kDlgHeading && card_has_child;
      rows.push_back(row);
      card_has_child = true;
      star_taken = false;
      label_above = label_above_control(f);
      starts_row = true;
    }
    CardCell cell;
    cell.field = i;
    // label_above describes the row's first field. Later cells then go to the bottom, level with
    // the control under that label.
    cell.align_bottom = label_above && !starts_row;
    // One star per row, to the first kind that stretches: a text field followed by a same_row
    // combo leaves the combo auto.
    cell.star = kind_stretches(f.kind) && !star_taken;
    if (cell.star) star_taken = true;
    rows.back().cells.push_back(cell);
  }
  return rows;
}

bool spec_is_wide(const DlgSpec& spec) {
  for (const DlgField& f : spec.fields)
    if (f.kind == kDlgCanvas || (f.kind == kDlgPreview && f.width > 480)) return true;
  return false;
}

bool spec_is_tall(const DlgSpec& spec) {
  for (const DlgField& f : spec.fields)
    if (f.kind == kDlgSegment) return true;
  return false;
}

}  // namespace velowin
