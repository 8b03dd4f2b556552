// Commands that read one page of one file: "FILE --page N [--password P]", N the page's place
// in the document counted from 1, as every velotool verb counts pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace velotool {

struct PageArgs {
  std::string file;
  std::string password;
  int shown = 0;  // the page as given, from 1
  int page = 0;   // its page record, set by open_page
};

// False when there is not exactly one file or --page is not a whole number: the caller prints
// its usage. Flags without a value (--json) may stand anywhere.
bool parse_page_args(const std::vector<std::string>& args, PageArgs* out);

// Reads and opens the file, finds the page record and parses its content; false, with the reason
// on standard error, when any of that fails.
bool open_page(PageArgs& args, pdfm::Doc* doc);

// The page record shown at place `page` (from 1) of the current page order, or -1 when the
// document has no such page.
int record_of_page(const pdfm::Doc& doc, int64_t page);

// The pixels `points` of a page cover at `dpi`, at least 1, as other renderers size a page:
// rounded up in double (the float scale of 96 or 24 dpi lies above the ratio, and a 612-point
// page came out a pixel wider), and at most 2^20 however large the file says the page is.
int pixels_at_dpi(double points, double dpi);

}  // namespace velotool
