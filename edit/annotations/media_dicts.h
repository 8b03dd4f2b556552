// The text written for text boxes (free text), notes with their popups, sounds and stamps: the
// appearance content streams, the appearance form dictionaries and the annotation
// dictionaries. Pure text builders; the adds and edits mint what they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "edit/annotations/annot_dicts.h"

namespace pdfm {

// Width in ems of a line of single-byte codes in a text box's face.
using WidthFn = std::function<double(const std::string& bytes)>;

// Content of a text box of width w and height h: clipped to the box, the lines (single-byte
// codes) set from the top at `size`, left (0), centred (1) or right (2); with `outline` the
// glyphs are also stroked. `cap_height` is a fraction of the size.
std::string free_text_appearance(double w, double h, const std::vector<std::string>& lines, double size, double r,
                                 double g, double b, bool outline, double or_, double og, double ob, int32_t align,
                                 const WidthFn& measure, double cap_height);
// A text box's annotation (appearance object `appearance`) and appearance dictionaries. With
// `font_object` 0 the appearance names the base-14 font directly; otherwise the annotation
// carries /DR and /LMFontFamily and the appearance refers to the font object.
void free_text_dicts(int appearance, const Rect4& rect, const std::string& contents, double size, double r, double g,
                     double b, size_t length, const std::string& base_font, const std::string& resource, int32_t align,
                     int64_t font_object, const std::string& family, std::string* annot, std::string* form);

// A note icon of width w and height h in the colour.
std::string note_icon_appearance(double w, double h, double r, double g, double b);
// A note (popup object `popup`, appearance object `appearance`) and its popup; the appearance
// dictionary only when `form` is given.
void note_dicts(int popup, int appearance, const Rect4& rect, const std::string& title, const std::string& contents,
                const std::string& date, bool open, size_t length, double r, double g, double b, std::string* note,
                std::string* popup_dict, std::string* form);

// A sound annotation naming sound stream `sound`, and that stream's dictionary. An empty
// encoding is written /Signed. With `appearance` above 0 the annotation names that form as its
// /AP /N, whose dictionary (content of `icon_length` bytes) goes to `form` when given.
void sound_dicts(int sound, const Rect4& rect, const std::string& title, const std::string& date, size_t length,
                 double rate, int32_t channels, int32_t bits, const std::string& encoding, std::string* annot,
                 std::string* stream_dict, int appearance = 0, size_t icon_length = 0, std::string* form = nullptr);
// A speaker icon of width w and height h, yellow like the sound annotation's /C.
std::string sound_icon_appearance(double w, double h);

// Stamp labels are drawn in Helvetica-Bold over WinAnsiEncoding: `label` holds single-byte
// codes (encode_text_box_text), upper-cased here.
std::string stamp_appearance(double w, double h, const std::string& label, double r, double g, double b);
// A stamp (appearance object `appearance`; its label as received, in UTF-8, as /Contents) and
// its appearance dictionary.
void stamp_dicts(int appearance, const Rect4& rect, const std::string& name, const std::string& contents,
                 const std::string& title, const std::string& date, size_t length, std::string* annot,
                 std::string* form);
// The label's codes upper-cased: a-z and the accented small letters of Latin-1 (not the
// division sign), and their width in ems in Helvetica-Bold.
std::string stamp_upper(const std::string& label);
double stamp_label_width(const std::string& upper);

}  // namespace pdfm
