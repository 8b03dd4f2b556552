// The print options (which pages, in which order, at what scale, one- or two-sided, with or
// without annotations), their settings text "PrintOptions", the page list they select, and the
// page setup's settings text "PageSetup". Pure functions and the settings store; no window.
#pragma once

#include <string>
#include <vector>

namespace velowin {

struct PdfPrintOptions {
  int set = 0;          // 0 all pages, 1 the range from..to, 2 the selected pages
  int from = 1;         // 1-based
  int to = 1;
  int parity = 0;       // 0 all, 1 odd page numbers, 2 even page numbers
  bool reverse = false;
  int scaling = 0;      // the scaling modes of sheets.h
  double percent = 100;
  int duplex = 0;       // 0 printer default, 1 off, 2 long-edge binding, 3 short-edge binding
  bool annots = true;
  bool operator==(const PdfPrintOptions&) const = default;
};

}  // namespace velowin

namespace veloui {

// "set=%d;from=%d;to=%d;parity=%d;reverse=%d;scaling=%d;percent=%.4f;duplex=%d;annots=%d".
std::string format_print_options(const velowin::PdfPrintOptions& options);
// Items in any order and any subset; the whole text is refused (out untouched) for an unknown key,
// an item without "=" or value, a value that does not parse, or no valid item at all.
bool parse_print_options(const std::string& text, velowin::PdfPrintOptions* out);
// The stored "PrintOptions" over the defaults (all defaults when absent or refused).
velowin::PdfPrintOptions load_print_options();
void save_print_options(const velowin::PdfPrintOptions& options);

void clamp_page_range(velowin::PdfPrintOptions& options, int page_count);
// Not finite: 100; else into 1..1000.
double clamp_print_percent(double percent);
std::vector<int> select_print_pages(int set, int from, int to, int parity, bool reverse, int page_count,
                                    const std::vector<int>& selection);
// select_print_pages, or every page (reversed when asked; parity not applied) when that is
// empty: never empty while page_count is above 0.
std::vector<int> print_page_list(const velowin::PdfPrintOptions& options, int page_count,
                                 const std::vector<int>& selection);
// "%d of %d pages will be printed." or the no-match sentence (then *no_match is true).
std::u16string print_summary_text(const velowin::PdfPrintOptions& options, int page_count,
                                  const std::vector<int>& selection, bool* no_match);

// The page setup as stored: paper and margins in hundredths of a millimetre, orientation 1
// portrait, 2 landscape, 0 unknown; the printer the user chose (empty: the default).
struct PageSetupRecord {
  long paper_width = 0, paper_height = 0;
  long margin_left = 0, margin_top = 0, margin_right = 0, margin_bottom = 0;
  int orientation = 0;
  std::string printer;
  bool operator==(const PageSetupRecord&) const = default;
};

// "paper=%ldx%ld;margins=%ld,%ld,%ld,%ld;orient=%d", then ";printer=NAME" when a printer was
// chosen (the name as the last item, so any byte but the line end may stand in it).
std::string format_page_setup(const PageSetupRecord& record);
// All seven numbers must be present; false (out untouched) otherwise.
bool parse_page_setup(const std::string& text, PageSetupRecord* out);

// The process-wide page setup (empty until applied or chosen).
PageSetupRecord& print_setup();
// Reads "PageSetup" into print_setup(); nothing when it does not parse.
void apply_page_setup_defaults();
void save_page_setup();

}  // namespace veloui
