// The document-info report: the data behind the document-info palette, its dialog and the
// copied document information. It reads five JSON texts from the document host (info, fonts,
// inks, security, forms) and turns them into ready-to-show text: entries about the file, its
// metadata and its images, the fonts the page resources declare, the named colour spaces, the
// spot inks, the security state, a summary and a scan note. Numbers are written in the C
// locale whatever the process locale is. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/palettes/doc_info_security.h"
#include "app/palettes/fields.h"

namespace veloui {

struct DocInfoEntry {
  std::string label, value, note;
};

struct DocInfoFont {
  std::string name, detail, encoding, shown_as;
  bool embedded = false, subset = false, type3 = false, unreadable = false, substituted = false;
  int pages = 0;
};

struct DocInfoColourSpace {
  std::string name, detail;
  int components = 0, pages = 0;
  bool from_image = false;
};

struct DocInfoSection {
  std::string title;
  std::vector<DocInfoEntry> entries;
  std::string note;
  bool editable = false;
};

struct DocInfoRow {
  int kind = 0;  // 0 header, 1 security header, 2 entry, 3 permission, 4 note, 5 font, 6 colour space
  std::string label, value, note;
  int index = -1;
  bool allowed = false;
  double y = 0, height = 0;
  std::vector<std::string> lines;
  std::vector<std::string> label_lines;  // an entry's label, wrapped within its column
};

struct DocInfoModel {
  // -- The report
  bool has_document = false;
  bool document_open = false;
  bool loaded = false;
  std::uint64_t generation = 0;
  // The serial of the host the report was read from: two documents can stand at equal generations.
  std::uint64_t host_serial = 0;
  bool has_data = false;
  std::vector<DocInfoEntry> document, metadata, images;
  std::vector<DocInfoFont> fonts;
  std::vector<DocInfoColourSpace> colour_spaces;
  std::vector<std::string> spot_inks;
  PdfSecurityState security;
  std::string summary;
  std::string scan_note;

  // -- The palette's view
  std::vector<DocInfoRow> rows;
  double layout_width = 0;
  double content_height = 0;
  double edit_button[4] = {0, 0, 0, 0};
  bool has_edit_button = false;
  bool edit_hovered = false;
  PaletteScroll scroll;
  double width = 0, height = 0;
  double scale = 1.0;
  std::function<void()> repaint;
  std::function<bool()> edit_hook;

  void reload(bool force);
  // Builds the report from the five texts (what reload does after fetching them).
  void build(const std::string& info, const std::string& fonts_json, const std::string& inks,
             const std::string& security_json, const std::string& forms);
  void clear();
  std::string status_text() const;
  bool copy_to_clipboard() const;

  void layout_rows(double width);
  std::string footer_note() const;
  double view_height(double height) const;
  double footer_block() const;
  void draw(gfx::Canvas& canvas, double scale, bool dark, double width, double height);
};

std::vector<DocInfoSection> doc_info_sections(const DocInfoModel& model);
std::string doc_info_text(const DocInfoModel& model);
// An entry as one line of the copy text and the dialog: "label: value" in the language's own
// punctuation, or the value alone when there is no label.
std::string doc_info_line(const DocInfoEntry& entry);
// Items as the language lists them ("a, b" in English, "a、b" in Japanese); empty items left out.
std::string list_text(const std::vector<std::string>& items);
// A section title in capitals, for every script that has them (not only ASCII letters).
std::string upper_text(const std::string& text);

std::string count_noun(long long n, const std::string& singular, const std::string& plural);
std::string format_points(double x);
std::string format_page_size(double w, double h, double crop_w, double crop_h, int rotate);
std::string format_file_size(double bytes);
std::string font_description(const DocInfoFont& font);
std::string font_tooltip(const DocInfoFont& font);
std::string colour_space_description(const DocInfoColourSpace& space);
std::string colour_space_tooltip(const DocInfoColourSpace& space);
std::string font_kind_name(const std::string& subtype);
std::string cid_font_kind_name(const std::string& subtype);
// A number with `decimals` digits after the point, in the C locale.
std::string fixed_decimal(double value, int decimals);
// Wrapped at max(width, 10) in size 9; lines past the third joined onto it and ellipsized.
std::vector<std::string> wrap_lines_max3(const std::string& text, double width, double scale);

}  // namespace veloui
