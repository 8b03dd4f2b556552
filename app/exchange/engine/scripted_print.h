// The scripted print: VELO_PRINT_XPS's option text and the sheets it prints into a file (a PDF of
// the sheets, or with raster=1 the first sheet as a PNG image at 150 dpi). No window, no printer.
#pragma once

#include <string>
#include <vector>

#include "app/exchange/engine/print_options.h"
#include "app/exchange/engine/text_format.h"

namespace veloui {

class DocumentHost;

struct ScriptedPrint {
  std::string output;
  velowin::PdfPrintOptions options;
  std::vector<int> select;  // 0-based pages for pages=selected
  double sheet_width = 612, sheet_height = 792;
  bool raster = false;
};

// False (out untouched) with the refusal in `error`; a null out gives false with no message.
bool parse_print_xps_spec(const std::string& value, int page_count, ScriptedPrint* out, std::string* error);

// The bytes the scripted print writes for `request` over the document of `host`: the listed
// pages (print_page_list of the options and the selection) as a PDF of sheets, or the first sheet
// as PNG. `selection` stands in for `select` when that is empty. False with the host's or the
// lane's sentence.
bool scripted_print_bytes(DocumentHost& host, const ScriptedPrint& request, const std::vector<int>& selection,
                          std::string* bytes, int* sheets, std::string* error);

}  // namespace veloui
