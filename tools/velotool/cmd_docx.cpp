// velotool docx-to-pdf: a Word (.docx) document laid out as PDF pages (convert/docx-import/).
#include <cstdio>
#include <string>
#include <vector>

#include "convert/docx-import/docx_import.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace {

// Converts one .docx file into one PDF and prints what the import found as a JSON report. The
// command line is checked first, then the package is read whole, converted in memory and written
// out only if the conversion succeeded. Bad arguments return 2; a failed read, conversion or write
// returns 1, and a failed read prints no report.
constexpr const char* kDocxUsage =
    "docx-to-pdf IN.docx -o OUT.pdf   a Word document laid out as PDF pages; prints the import report";

int run_docx_to_pdf(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {"-o"});
  std::string out;
  const bool has_out = velotool::take_option(args, "-o", &out);
  const auto usage = [](const char* why) {
    std::fprintf(stderr, "velotool docx-to-pdf: %s\nusage: velotool %s\n", why, kDocxUsage);
    return 2;
  };
  // Every argument is tested, the value of -o included, so an output name starting with '-' is
  // refused as an option. A lone "-" passes.
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a != "-o") return usage(("unknown option " + a).c_str());
  if (files.size() != 1) return usage("one input file expected");
  if (!has_out || out.empty()) return usage("-o OUT.pdf is required");
  std::string package;
  if (!velotool::read_file(files[0], &package)) return 1;

  velo::DocxImportReport report;
  const std::string pdf = velo::docx_to_pdf(package, &report);
  package.clear();
  std::string error = report.error;
  // A failed conversion never reaches the write, so an existing output file is left alone. A
  // failed write turns ok false and puts its reason in error, keeping the report and the exit code
  // in agreement.
  if (report.ok && !velo::write_file_atomically(out, pdf, &error)) report.ok = false;

  velowin::JsonValue o = velowin::JsonValue::object();
  velowin::json_set_member(o, "ok", report.ok);
  velowin::json_set_member(o, "pages", report.pages);
  velowin::json_set_member(o, "paragraphs", report.paragraphs);
  velowin::json_set_member(o, "runs", report.runs);
  velowin::json_set_member(o, "text_bytes", report.text_bytes);
  velowin::json_set_member(o, "page_width", report.page_width);
  velowin::json_set_member(o, "page_height", report.page_height);
  velowin::json_set_member(o, "margin_left", report.margin_left);
  velowin::json_set_member(o, "margin_right", report.margin_right);
  velowin::json_set_member(o, "margin_top", report.margin_top);
  velowin::json_set_member(o, "margin_bottom", report.margin_bottom);
  velowin::JsonValue approximations = velowin::JsonValue::array();
  for (const std::string& a : report.approximations) approximations.items.push_back(velowin::JsonValue(a));
  velowin::json_set_member(o, "approximations", std::move(approximations));
  velowin::json_set_member(o, "error", error);
  std::printf("%s\n", velowin::json_dump(o).c_str());
  // The reason is repeated on standard error, for callers that do not read the JSON.
  if (!report.ok) {
    std::fprintf(stderr, "velotool docx-to-pdf: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("docx-to-pdf", kDocxUsage, run_docx_to_pdf);
