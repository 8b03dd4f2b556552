// velotool sheets: the scripted print without a window: the chosen pages of a PDF laid on
// printer sheets, written as a PDF of the sheets, or the first sheet as a PNG at 150 dpi.
// velotool velo-export: the scripted export (VELO_EXPORT's text) without a window.
#include <cstdio>
#include <memory>
#include <string>

#include "app/exchange/engine/exports.h"
#include "app/exchange/engine/scripted_print.h"
#include "app/exchange/engine/sheets.h"
#include "host/velo_document_host.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace {

// Runs two document jobs without a window: laying pages on sheets, and a scripted export. Both
// open the input in a VeloDocumentHost owned by the running function. The sheets job turns its
// options into the semicolon text that the scripted print parses, builds the result in memory by
// one of two routes and then writes it in one step. The export job parses its description first
// and lends its host to the export code through a process-wide provider. Bad arguments exit with
// 2, failed work with 1.
constexpr const char* kSheetsUsage =
    "sheets FILE -o OUT.pdf|OUT.png [--pages LIST] [--sheet WxH] [--scale printable|actual|paper|PCT] "
    "[--no-annots] [--reverse] [--raster-dpi D]";

int sheets_usage(const std::string& why) {
  std::fprintf(stderr, "velotool sheets: %s\nusage: velotool %s\n", why.c_str(), kSheetsUsage);
  return 2;
}

int sheets_refuse(const std::string& why) {
  std::fprintf(stderr, "velotool sheets: %s\n", why.c_str());
  return 1;
}

bool ends_with_png(const std::string& path) {
  // A shorter path would make size() - 4 wrap around in the substr call below.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The tail was lowered for ASCII letters, so "A.PNG" matches as well.
  return tail == ".png";
}

int run_sheets(const std::vector<std::string>& args) {
  const std::vector<std::string> with_value = {"-o", "--pages", "--sheet", "--scale", "--raster-dpi"};
  const std::vector<std::string> files = velotool::positionals(args, with_value);
  std::string out, pages, sheet, scale;
  if (files.size() != 1) return sheets_usage("one input file is needed");
  if (!velotool::take_option(args, "-o", &out) || out.empty()) return sheets_usage("-o OUT is needed");
  // The options are read as the scripted print reads its variable, so both refuse alike; the
  // output path is set afterwards and may hold any character.
  std::string spec = "out=x";
  // The fields are appended one by one: "--pages 2 --reverse" gives "out=x;pages=2;reverse=true".
  // The x merely fills the out field until request.output is set after parsing.
  if (velotool::take_option(args, "--pages", &pages)) spec += ";pages=" + pages;
  if (velotool::take_option(args, "--sheet", &sheet)) spec += ";sheet=" + sheet;
  if (velotool::take_option(args, "--scale", &scale)) spec += ";scale=" + scale;
  if (velotool::has_flag(args, "--no-annots")) spec += ";annots=false";
  if (velotool::has_flag(args, "--reverse")) spec += ";reverse=true";
  if (ends_with_png(out)) spec += ";raster=1";
  // The semicolon separates fields, so a value holding one would be split and could set another
  // field. Options that were not given are empty strings and pass.
  for (const std::string* value : {&pages, &sheet, &scale})
    if (value->find(';') != std::string::npos) return sheets_usage("an option value holds ';'");

  // The document has to be open before the options are parsed, because the parser needs its page
  // count.
  auto host = std::make_unique<veloui::VeloDocumentHost>();
  std::string open_error;
  if (!host->open_file(files[0], &open_error))
    return sheets_refuse(open_error.empty() ? "the document could not be opened" : open_error);
  veloui::ScriptedPrint request;
  std::string error;
  if (!veloui::parse_print_xps_spec(spec, host->page_count(), &request, &error)) return sheets_usage(error);
  request.output = out;
  std::string bytes;
  int sheets = 0;
  std::string raster_dpi;
  if (velotool::take_option(args, "--raster-dpi", &raster_dpi)) {
    // The print queue's raster lane: the same sheets as pictures at that resolution.
    double dpi = 0;
    // The comparison is negated so that a NaN is refused too, which a plain dpi <= 0 would let
    // through.
    if (!velotool::parse_number(raster_dpi, &dpi) || !(dpi > 0) || dpi > 2400) return sheets_usage("--raster-dpi wants 1 to 2400");
    std::string pdf;
    // Within this block pages and, further down, sheet name the page list and the geometry, hiding
    // the option strings of the same names.
    const std::vector<int> pages = veloui::print_page_list(request.options, host->page_count(), {});
    if (!host->pages_as_pdf(pages, request.options.annots ? 1 : 0, &pdf, &error)) return sheets_refuse(error);
    // The intermediate PDF is made from the chosen pages alone, so they are addressed by place,
    // not by their number in the document: a list of 2, 4, 6 becomes positions 0, 1, 2.
    std::vector<int> positions(pages.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = int(i);
    veloui::SheetGeometry sheet;
    sheet.width = request.sheet_width;
    sheet.height = request.sheet_height;
    if (!veloui::build_raster_sheet_package(pdf, positions, sheet, request.options.annots, request.options.scaling,
                                            request.options.percent, dpi, &bytes, &sheets, &error))
      return sheets_refuse(error);
  } else if (!veloui::scripted_print_bytes(*host, request, {}, &bytes, &sheets, &error)) {
    return sheets_refuse(error);
  }
  // Everything that can refuse the job has run by now, so an earlier failure leaves an existing
  // output file as it was.
  if (!velo::write_file_atomically(out, bytes, &error)) return sheets_refuse(error);
  velowin::JsonValue result = velowin::JsonValue::object();
  velowin::json_set_member(result, "sheets", velowin::JsonValue(double(sheets)));
  velowin::json_set_member(result, "bytes", velowin::JsonValue(double(bytes.size())));
  std::printf("%s\n", velowin::json_dump(result, false).c_str());
  return 0;
}

constexpr const char* kVeloExportUsage = "velo-export FILE SPEC   (SPEC as VELO_EXPORT reads it, e.g. 'png;all;150;OUTDIR')";

// The scripted export of VELO_EXPORT on a document, without a window: the same lines on
// standard output, exit 0 when it succeeded.
int run_velo_export(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {});
  if (files.size() != 2) {
    std::fprintf(stderr, "velotool velo-export: a file and an export description are needed\nusage: velotool %s\n",
                 kVeloExportUsage);
    return 2;
  }
  veloui::ScriptedExport request;
  std::string error;
  // The description needs no open document, so a bad one is refused before the file is loaded.
  if (!veloui::parse_export_spec(files[1], &request, &error)) {
    std::fprintf(stderr, "velotool velo-export: %s\n", error.c_str());
    return 2;
  }
  auto host = std::make_unique<veloui::VeloDocumentHost>();
  if (!host->open_file(files[0], &error))
    return sheets_refuse(error.empty() ? "the document could not be opened" : error);
  veloui::DocumentHost* raw = host.get();
  // The export call takes just the request; the document is offered through this provider. The
  // lambda holds a raw pointer, and host keeps ownership.
  veloui::set_document_host_provider([raw] { return raw; });
  const bool ok = veloui::run_scripted_export(request);
  // Cleared before host is destroyed on return; otherwise the provider would hand out a dangling
  // pointer.
  veloui::set_document_host_provider(nullptr);
  return ok ? 0 : 1;
}

// The constants exist for their initialisers, which register the commands during static
// initialisation. The usage texts double as the registered descriptions.
const bool kSheetsRegistered = velotool::register_command({"sheets", kSheetsUsage, run_sheets});
const bool kVeloExportRegistered = velotool::register_command({"velo-export", kVeloExportUsage, run_velo_export});

}  // namespace
