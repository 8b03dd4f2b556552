// The form model: a snapshot of a document's interactive form (copies only, no object handles),
// its field kinds, and the result record of the fill operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

namespace pdfform {

enum class FieldKind : int32_t {
  Unknown = 0,
  Text = 1,
  Checkbox = 2,
  Radio = 3,
  Pushbutton = 4,
  Combo = 5,
  List = 6,
  Signature = 7,
};

// Field flag bits.
inline constexpr int64_t kFfReadOnly = 0x1;
inline constexpr int64_t kFfRequired = 0x2;
inline constexpr int64_t kFfNoExport = 0x4;
inline constexpr int64_t kFfMultiline = 0x1000;
inline constexpr int64_t kFfPassword = 0x2000;
inline constexpr int64_t kFfNoToggleToOff = 0x4000;
inline constexpr int64_t kFfRadio = 0x8000;
inline constexpr int64_t kFfPushbutton = 0x10000;
inline constexpr int64_t kFfCombo = 0x20000;
inline constexpr int64_t kFfFileSelect = 0x100000;
inline constexpr int64_t kFfMultiSelect = 0x200000;
inline constexpr int64_t kFfComb = 0x1000000;
inline constexpr int64_t kFfRichText = 0x2000000;

struct Widget {
  QPDFObjGen object;        // 0 0 when direct
  int32_t merged = 0;       // 1: the field dictionary is the widget
  int32_t page_number = 0;  // among the live pages, from 1; 0 when none was found
  int32_t page_index = -1;  // page record; -1 when none was found
  std::array<double, 4> rect{};  // left, bottom, right, top
  bool has_rect = false;
  int32_t rotation = 0;  // /MK /R in 0..359
  bool hidden = false;   // /F Hidden or NoView
  bool has_ap = false;   // /AP /N present and not null
  bool ap_states = false;  // /AP /N is a dictionary of states
  std::string on_state;    // first state other than /Off, in byte order
  bool has_off = false;
  bool many_on = false;
  std::string as_state;  // /AS when a name
};

struct Field {
  std::string name;
  FieldKind kind = FieldKind::Unknown;
  std::string ft;
  QPDFObjGen object;  // 0 0 when direct
  int64_t ff = 0;
  bool read_only = false;
  bool required = false;
  bool no_export = false;
  bool multiline = false;
  bool password = false;
  bool comb = false;
  bool rich_text = false;
  bool file_select = false;
  std::string value;
  bool has_value = false;
  std::string da;  // raw bytes
  int32_t q = 0;
  int32_t max_len = -1;
  bool has_aa = false;
  std::vector<std::string> option_labels;
  std::vector<std::string> option_values;
  bool multi_select = false;
  int32_t top_index = 0;
  std::vector<int32_t> selected;  // ascending, no repeats
  std::string action;             // push buttons: the first widget action's /S
  std::vector<Widget> widgets;
  bool from_pages = false;
  bool fillable = false;
  std::string refusal;

  // The option shown at page height `y` in list box widget `w`; -1 when none.
  int32_t list_row_at(const Widget& w, double y) const;
};

struct Forms {
  bool acro_form = false;
  bool need_appearances = false;
  bool xfa = false;
  bool calc_order = false;
  bool has_dr = false;
  std::string da;
  int32_t q = 0;
  int32_t sig_flags = 0;
  std::vector<Field> fields;
  std::vector<std::string> notes;
  std::vector<std::string> std14;

  // The first field named exactly `name`; null when none.
  const Field* field_named(const std::string& name) const;
};

struct FillResult {
  bool ok = false;
  std::string message;
  std::string label;
  int32_t missing_glyphs = 0;
  std::string font;
  double font_size = 0;
  int32_t appearances = 0;
  bool unchanged = false;
  uint32_t reset_count = 0;
  uint32_t skipped_count = 0;
  std::vector<int> pages;
};

const char* kind_name(FieldKind kind);
// A refusal: "pdf: " + reason.
FillResult refused(const std::string& reason);

}  // namespace pdfform
