// Commands that read one page of one file: "FILE --page N [--password P]", N a page record
// index from 0.
#pragma once

#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace velotool {

struct PageArgs {
  std::string file;
  std::string password;
  int page = 0;
};

// False when there is not exactly one file or --page is not a whole number: the caller prints
// its usage. Flags without a value (--json) may stand anywhere.
bool parse_page_args(const std::vector<std::string>& args, PageArgs* out);

// Reads and opens the file and parses the page's content; false, with the reason on standard
// error, when any of that fails.
bool open_page(const PageArgs& args, pdfm::Doc* doc);

}  // namespace velotool
