/*
 * Reads a one-line print request and produces the bytes for it, leaving the writing to
 * request.output to the caller. Items may come in any order, so the page range is clamped only
 * after the last one has been read. For printing, the chosen pages are first taken from the host
 * as a PDF of their own, and the sheets are then built from that extract. Refusals come back as
 * false with a translated sentence.
 */
#include "app/exchange/engine/scripted_print.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/exchange/engine/sheets.h"
#include "app/exchange/engine/text_format.h"
#include "host/document_host.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// strtol over the whole text (a sign allowed), within int.
bool whole_integer(const std::string& text, int* out) {
  if (text.empty()) return false;
  // strtol reports overflow only through errno and never resets it, so an old ERANGE would refuse
  // a good number. The INT_MIN and INT_MAX tests matter where long is wider than int.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  *out = int(value);
  return true;
}

// Each message ends with an opening quotation mark that is closed here, so a translation has to
// end with it too. Returning false lets callers refuse in a single return statement.
bool refuse(std::string* error, const char* english, const std::string& quoted) {
  if (error) *error = std::string(tr(english)) + quoted + "'";
  return false;
}

}  // namespace

bool parse_print_xps_spec(const std::string& value, int page_count, ScriptedPrint* out, std::string* error) {
  if (!out) return false;
  const std::string whole = trim_blanks(value);
  if (whole.empty()) {
    if (error) *error = tr("VELO_PRINT_XPS: empty");
    return false;
  }
  ScriptedPrint r;
  bool have_output = false;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find(';', start);
    if (end == std::string::npos) end = whole.size();
    const std::string item = trim_blanks(std::string_view(whole).substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const auto eq = item.find('=');
    // An item without "=" is taken as the output path. A path containing "=" needs the out key:
    // "out=/tmp/a=b.pdf" is split at the first "=" only and keeps the rest whole. A ";" always
    // ends the item.
    if (eq == std::string::npos) {
      r.output = item;
      have_output = true;
      continue;
    }
    const std::string key = lower_ascii(trim_blanks(std::string_view(item).substr(0, eq)));
    const std::string val = trim_blanks(std::string_view(item).substr(eq + 1));
    // Keywords are compared in lower case, while val keeps its case for paths and for quoting in
    // refusals.
    const std::string word = lower_ascii(val);
    if (key == "out") {
      r.output = val;
      have_output = true;
    } else if (key == "pages") {
      if (word == "all") {
        r.options.set = 0;
      } else if (word == "selected") {
        r.options.set = 2;
      } else {
        int n = 0, m = 0;
        // "3-7" gives from 3 and to 7, and "5" gives 5..5. If either side of the dash is not a
        // number, the whole value is tried as one integer and then refused.
        const auto dash = val.find('-');
        if (dash != std::string::npos && whole_integer(trim_blanks(std::string_view(val).substr(0, dash)), &n) &&
            whole_integer(trim_blanks(std::string_view(val).substr(dash + 1)), &m)) {
          r.options.set = 1;
          r.options.from = n;
          r.options.to = m;
        } else if (whole_integer(val, &n)) {
          r.options.set = 1;
          r.options.from = n;
          r.options.to = n;
        } else {
          return refuse(error, "VELO_PRINT_XPS: 'pages' wants all, selected, N or N-M — not '", val);
        }
      }
    } else if (key == "select") {
      // Adds to the list, so a repeated select key extends it, and empty pieces are skipped:
      // "2,,5" gives 2 and 5. The indexes are not checked against the page count here;
      // select_print_pages drops those out of range. The list has no effect unless pages=selected
      // is given too.
      std::size_t at = 0;
      while (at <= val.size()) {
        std::size_t comma = val.find(',', at);
        if (comma == std::string::npos) comma = val.size();
        const std::string piece = trim_blanks(std::string_view(val).substr(at, comma - at));
        at = comma + 1;
        if (piece.empty()) continue;
        int n = 0;
        if (!whole_integer(piece, &n)) return refuse(error, "VELO_PRINT_XPS: 'select' wants 0-based indexes — not '", piece);
        r.select.push_back(n);
      }
    } else if (key == "parity") {
      if (word == "all") r.options.parity = 0;
      else if (word == "odd") r.options.parity = 1;
      else if (word == "even") r.options.parity = 2;
      else return refuse(error, "VELO_PRINT_XPS: 'parity' wants all, odd or even — not '", val);
    } else if (key == "reverse") {
      // Unrecognized words are not refused for the three switches; they give the default.
      // "reverse=yes" stays off, and "annots=no" stays on.
      r.options.reverse = word == "1" || word == "true";
    } else if (key == "annots") {
      r.options.annots = !(word == "0" || word == "false");
    } else if (key == "raster") {
      r.raster = word == "1" || word == "true";
    } else if (key == "scale") {
      double p = 0;
      // The words are tried before the number. A number selects mode 3 and is clamped, so
      // "scale=2000" prints at 1000 percent.
      if (word == "printable") r.options.scaling = 0;
      else if (word == "actual") r.options.scaling = 1;
      else if (word == "paper") r.options.scaling = 2;
      else if (parse_finite_double(val, &p)) {
        r.options.scaling = 3;
        r.options.percent = clamp_print_percent(p);
      } else {
        return refuse(error, "VELO_PRINT_XPS: 'scale' wants printable, actual, paper or a percentage — not '", val);
      }
    } else if (key == "duplex") {
      if (word == "default") r.options.duplex = 0;
      else if (word == "off") r.options.duplex = 1;
      else if (word == "long") r.options.duplex = 2;
      else if (word == "short") r.options.duplex = 3;
      else return refuse(error, "VELO_PRINT_XPS: 'duplex' wants default, off, long or short — not '", val);
    } else if (key == "sheet") {
      // The first x of either case separates the sides: "612x792" gives width 612 and height 792.
      // Zero and negative sides are refused.
      const auto x = val.find_first_of("xX");
      double w = 0, h = 0;
      if (x == std::string::npos || !parse_finite_double(trim_blanks(std::string_view(val).substr(0, x)), &w) ||
          !parse_finite_double(trim_blanks(std::string_view(val).substr(x + 1)), &h) || !(w > 0) || !(h > 0))
        return refuse(error, "VELO_PRINT_XPS: 'sheet' wants WxH in points — not '", val);
      r.sheet_width = w;
      r.sheet_height = h;
    } else {
      return refuse(error, "VELO_PRINT_XPS: unknown field '", key);
    }
  }
  // The second test catches "out=", which sets have_output but leaves the path empty.
  if (!have_output || r.output.empty()) {
    if (error) *error = tr("VELO_PRINT_XPS: no output path");
    return false;
  }
  // Needs the finished range, so it runs after the loop. With 12 pages, "pages=5-0" becomes 5..12.
  clamp_page_range(r.options, page_count);
  *out = std::move(r);
  return true;
}

bool scripted_print_bytes(DocumentHost& host, const ScriptedPrint& request, const std::vector<int>& selection,
                          std::string* bytes, int* sheets, std::string* error) {
  const int page_count = host.page_count();
  // Indexes named in the request take precedence over the caller's selection; the two are never
  // merged.
  const std::vector<int>& chosen = request.select.empty() ? selection : request.select;
  const std::vector<int> pages = print_page_list(request.options, page_count, chosen);
  std::string pdf;
  std::string host_error;
  // With an empty list the host is not called, so host_error stays empty and the general sentence
  // is used. A host failure without a message ends in that sentence too.
  if (pages.empty() || !host.pages_as_pdf(pages, request.options.annots ? 1 : 0, &pdf, &host_error)) {
    if (error) *error = host_error.empty() ? tr("There is no page to print.") : host_error;
    return false;
  }
  SheetGeometry sheet;
  sheet.width = request.sheet_width;
  sheet.height = request.sheet_height;
  // From here on pages are counted within the extract, not the document: for pages {4, 2} the
  // positions are {0, 1}. Passing the document's indexes would point at the wrong pages.
  std::vector<int> positions(pages.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
  if (request.raster) {
    if (sheets) *sheets = 1;
    return render_print_sheet(pdf, 0, sheet, request.options.annots, request.options.scaling, request.options.percent,
                              150, bytes, nullptr, nullptr, error);
  }
  return build_sheet_package(pdf, positions, sheet, request.options.annots, request.options.scaling,
                             request.options.percent, bytes, sheets, error);
}

}  // namespace veloui
