// The dialog host's rules that need no toolkit: what each field kind shows, how the card lays
// fields out, how values are clamped, filtered and rounded. The host applies them to its
// controls; they are here so that they can be read and tested on their own.
//
// Qt-free. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"

namespace velowin {

// The number filter: the text a number box would hold after an edit is accepted when every
// UTF-16 unit is a digit, or, with `real_number`, also a '-' at position 0 or the first '.'.
// The empty text is accepted.
bool number_text_allowed(const std::u16string& text, bool real_number);

// A combo's wanted selection: -1 without options, else index clamped to 0..n-1.
int combo_selection(int index, int option_count);
// A segment row's selection: max(index, 0) when below the count, else -1 (none).
int segment_selection(int index, int option_count);
// Halves away from zero.
int round_half_away(double v);
// The slider's range: max when above min, else min + 1.
double slider_maximum(double min, double max);
// The progress bar's maximum (100 when max <= 0) and whether it is indeterminate.
double progress_maximum(double max);
inline bool progress_indeterminate(double max) { return max <= 0; }
// A multiline text box's height: lines x 19 + 16 (6 lines when lines <= 0).
int multiline_height(int lines);
// A pen's pressure as reported: values outside (0, 1] become 1.0; other devices always 1.0.
double pointer_pressure(bool pen, double reported);

// Default sizes (logical pixels) of the picture kinds as built, and as rendered.
inline constexpr int kPreviewDefaultWidth = 160, kPreviewDefaultHeight = 120;
inline constexpr int kCanvasDefaultWidth = 520, kCanvasDefaultHeight = 220;
void built_picture_size(const DlgField& field, int* width, int* height);
// The rendering's logical size (160 x 120 defaults for both kinds) and its pixel size at a
// display scale limited to 1..3.
void picture_pixel_size(const DlgField& field, double scale, int* logical_w, int* logical_h, int* pixel_w,
                        int* pixel_h);
double clamp_picture_scale(double scale);

// -- The card

// number, color_well and slider fields with a label show it in the cell's first column.
bool label_in_first_column(const DlgField& field);
// password, combo and single-line text fields with a label show it above the control.
bool label_above_control(const DlgField& field);
// Kinds whose cell takes the row's one stretching column when it is still free.
bool kind_stretches(int kind);
// Kinds whose control keeps its natural width at the cell's left.
bool kind_aligns_left(int kind);

// The layout the card builds, as numbers: one row per field not continuing the row before,
// each cell's column star (stretching) or auto, the heading margin and the cell's vertical
// alignment.
struct CardCell {
  std::size_t field = 0;  // index into the spec's fields
  bool star = false;
  bool align_bottom = false;
};
struct CardRow {
  bool top_margin = false;  // a heading that starts a row after other content gets 12 on top
  std::vector<CardCell> cells;
};
// `has_head_text`: the card shows a message or an informative text above the rows. Fields of
// kinds outside 0..16 are left out.
std::vector<CardRow> card_layout(const std::vector<DlgField>& fields, bool has_head_text);

// Whether a dialog is wide (a canvas, or a preview wider than 480) or tall (a segment field).
bool spec_is_wide(const DlgSpec& spec);
bool spec_is_tall(const DlgSpec& spec);

}  // namespace velowin
