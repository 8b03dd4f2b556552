// velotool svg-to-pdf / import: drawings, images and Photoshop files into PDF (convert/).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/images_to_pdf.h"
#include "convert/svg_export.h"
#include "convert/svg_normalize.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"
#include "tools/velotool/draw_stats_json.h"

namespace {

// Turns drawings and images into PDF for two commands. Each checks its arguments, builds the
// complete PDF in a string, writes that string to the output path and only then reports on stdout
// as JSON. A conversion that fails therefore never touches an existing output file. Usage errors
// return 2; failed reads, conversions and writes return 1.
constexpr const char* kSvgToPdfUsage =
    "svg-to-pdf IN.svg -o OUT.pdf [--normalize] [--cmyk] [--base DIR]   an SVG drawing as a one-page PDF "
    "(image files are read inside DIR, default IN's folder; --cmyk carries its CMYK swatches)";
constexpr const char* kImportUsage =
    "import IN... -o OUT.pdf   images, Photoshop files or one SVG drawing as a PDF (several files: images, one "
    "page each and per TIFF frame; files that fail are skipped)";

// Only reads why during the call, so callers may pass c_str() of a temporary string, as the
// unknown-option checks do.
int convert_usage(const char* verb, const char* usage, const char* why) {
  std::fprintf(stderr, "velotool %s: %s\nusage: velotool %s\n", verb, why, usage);
  return 2;
}

int convert_refuse(const char* verb, const std::string& why) {
  std::fprintf(stderr, "velotool %s: %s\n", verb, why.c_str());
  return 1;
}

velowin::JsonValue text_list(const std::vector<std::string>& texts) {
  velowin::JsonValue list = velowin::JsonValue::array();
  for (const std::string& t : texts) list.items.push_back(velowin::JsonValue(t));
  return list;
}

// "art/logo.svg" gives "art". A bare "logo.svg" has no parent path, so the current folder "." is
// returned instead of an empty string.
std::string folder_of(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

int run_svg_to_pdf(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {"-o", "--base"});
  std::string out, base;
  const bool has_out = velotool::take_option(args, "-o", &out);
  const bool has_base = velotool::take_option(args, "--base", &base);
  // Looks at every argument, including the values of options, so an output name that begins with a
  // dash, as in "-o -x.pdf", is refused as unknown. A lone "-" is let through by the length test.
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a != "-o" && a != "--base" && a != "--normalize" && a != "--cmyk")
      return convert_usage("svg-to-pdf", kSvgToPdfUsage, ("unknown option " + a).c_str());
  if (files.size() != 1) return convert_usage("svg-to-pdf", kSvgToPdfUsage, "one input file expected");
  // The option can be present with an empty value, so both tests are needed; the same holds for
  // --base below.
  if (!has_out || out.empty()) return convert_usage("svg-to-pdf", kSvgToPdfUsage, "-o OUT.pdf is required");
  if (has_base && base.empty()) return convert_usage("svg-to-pdf", kSvgToPdfUsage, "--base needs a folder");
  const bool normalize = velotool::has_flag(args, "--normalize");
  const bool cmyk = velotool::has_flag(args, "--cmyk");
  std::string svg;
  if (!velotool::read_file(files[0], &svg)) return 1;

  std::string pdf, error;
  svgscene::DrawStats stats;
  double width = 0, height = 0;
  std::int32_t rewritten = 0;
  // --base decides where image files are looked up; otherwise it is the folder of the SVG itself,
  // not the folder the command was started in.
  if (!svgexport::svg_to_pdf(svg, has_base ? base : folder_of(files[0]), cmyk, normalize, pdf, &stats, &width,
                             &height, &rewritten, &error))
    return convert_refuse("svg-to-pdf", error);
  // Comes after the conversion, when pdf holds the complete document.
  if (!velo::write_file_atomically(out, pdf, &error)) return convert_refuse("svg-to-pdf", error);

  velowin::JsonValue o = velowin::JsonValue::object();
  velowin::json_set_member(o, "page_width", width);
  velowin::json_set_member(o, "page_height", height);
  velowin::json_set_member(o, "rewritten", rewritten);
  velowin::json_set_member(o, "stats", velotool::draw_stats_json(stats));
  if (normalize) {
    // This second pass over the source exists only for the report. The PDF is already written, and
    // svg_to_pdf received the normalize flag itself, so nothing here changes the output.
    const svgexport::NormalizeResult n = svgexport::normalize_svg(svg);
    velowin::JsonValue r = velowin::JsonValue::object();
    velowin::json_set_member(r, "rules_read", n.rules_read);
    velowin::json_set_member(r, "rules_used", n.rules_used);
    velowin::json_set_member(r, "rules_skipped", n.rules_skipped);
    velowin::json_set_member(r, "elements_styled", n.elements_styled);
    velowin::json_set_member(r, "attributes_written", n.attributes_written);
    velowin::json_set_member(r, "classes_removed", n.classes_removed);
    velowin::json_set_member(r, "entities_expanded", n.entities_expanded);
    velowin::json_set_member(r, "doctype_removed", n.doctype_removed);
    velowin::json_set_member(r, "warnings", text_list(n.warnings));
    velowin::json_set_member(r, "changed", n.changed);
    velowin::json_set_member(o, "normalize", std::move(r));
  }
  std::printf("%s\n", velowin::json_dump(o).c_str());
  return 0;
}

int run_import(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {"-o"});
  std::string out;
  const bool has_out = velotool::take_option(args, "-o", &out);
  // The same scan as in run_svg_to_pdf, but only -o is known: "--cmyk" or "--base" is refused
  // here.
  for (const std::string& a : args)
    if (a.size() > 1 && a[0] == '-' && a != "-o") return convert_usage("import", kImportUsage, ("unknown option " + a).c_str());
  if (files.empty()) return convert_usage("import", kImportUsage, "at least one input file expected");
  if (!has_out || out.empty()) return convert_usage("import", kImportUsage, "-o OUT.pdf is required");

  std::vector<velo::ImportFile> inputs;
  for (const std::string& name : files) {
    velo::ImportFile f;
    f.name = name;
    // A file that cannot be read is passed on empty, to be skipped like any file that fails.
    if (!velotool::read_file(name, &f.bytes)) f.bytes.clear();
    // The kind comes from both bytes and name. For a file that could not be read the bytes are
    // empty, which leaves only the name to go by.
    f.kind = velo::import_kind(f.bytes, name);
    inputs.push_back(std::move(f));
  }
  velo::ConvertInfo info;
  std::vector<std::string> skipped;
  std::string message, pdf;
  // The number of files picks the route. A single file goes to convert_to_pdf, which is also told
  // its kind, so it can be a drawing; several files go to images_to_pdf as a batch.
  if (inputs.size() == 1) {
    const velo::ImportFile& f = inputs[0];
    // Only an SVG gets a base folder, because a drawing can refer to other image files by relative
    // path.
    pdf = velo::convert_to_pdf(f.bytes, f.kind, &info, &message, f.kind == "svg" ? folder_of(f.name) : std::string());
    if (pdf.empty()) skipped.push_back(f.name);
  } else {
    // Fills skipped with the files that failed. As long as some of the batch converts, pdf is not
    // empty and the command carries on.
    pdf = velo::images_to_pdf(inputs, &skipped, &info, &message);
  }
  // An empty result is the failure signal for both routes. The converter's own message is
  // preferred, and the fixed text stands in when it gave none.
  if (pdf.empty()) return convert_refuse("import", message.empty() ? "nothing was converted" : message);
  std::string error;
  if (!velo::write_file_atomically(out, pdf, &error)) return convert_refuse("import", error);

  velowin::JsonValue o = velowin::JsonValue::object();
  velowin::json_set_member(o, "pages", info.page_count);
  velowin::json_set_member(o, "pixel_width", info.pixel_width);
  velowin::json_set_member(o, "pixel_height", info.pixel_height);
  velowin::json_set_member(o, "dpi_x", info.dpi_x);
  velowin::json_set_member(o, "dpi_y", info.dpi_y);
  velowin::json_set_member(o, "page_width", info.page_width);
  velowin::json_set_member(o, "page_height", info.page_height);
  // The exit status is 0 even when part of a batch failed, so a script has to look at this list to
  // learn which inputs are not in the PDF.
  velowin::json_set_member(o, "skipped", text_list(skipped));
  velowin::json_set_member(o, "message", message);
  std::printf("%s\n", velowin::json_dump(o).c_str());
  return 0;
}

}  // namespace

// The constants registered here are the ones convert_usage prints, so the command's help and its
// error output stay the same text.
VELOTOOL_COMMAND("svg-to-pdf", kSvgToPdfUsage, run_svg_to_pdf);
VELOTOOL_COMMAND("import", kImportUsage, run_import);
