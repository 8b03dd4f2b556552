// velotool inks and velotool function: the colour subsystem as a developer inspects it.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "pdf/colour/census.h"
#include "pdf/colour/converter.h"
#include "pdf/colour/function.h"
#include "pdf/colour/function_reader.h"
#include "pdf/colour/inks.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Reports a document's inks as JSON and evaluates single PDF functions. Both commands open the
// file through open_doc and print one JSON value at the end. run_inks asks the same Doc for its
// inks, spot inks, separations and colour mode in turn; the spot list must be read before the
// separations, whose indexes from 4 up point into it. run_function goes from the object to a
// description, then to a prepared function, then to one evaluation. A failure to open, read or
// evaluate prints its text on stdout and returns 1; usage errors go to stderr and return 2.
const char* space_name(colr::SpecFamily f) {
  switch (f) {
    case colr::SpecFamily::Gray: return "DeviceGray";
    case colr::SpecFamily::Rgb: return "DeviceRGB";
    case colr::SpecFamily::Cmyk: return "DeviceCMYK";
    case colr::SpecFamily::IccProfile: return "ICCBased";
    case colr::SpecFamily::Lab: return "Lab";
    default: return "DeviceGray";
  }
}

// The converter gives a packed 8-bit colour, and each channel is scaled to the range 0 to 1: 255
// becomes 1.0 and 51 becomes 0.2. The results are therefore steps of 1/255, not the converter's
// full precision.
JsonValue rgb_json(colr::Converter& conv, const colr::ColorSpec& spec) {
  std::uint32_t v = 0;
  conv.convert(spec, &v);
  JsonValue a = JsonValue::array();
  a.items.emplace_back(colr::rgba_r(v) / 255.0);
  a.items.emplace_back(colr::rgba_g(v) / 255.0);
  a.items.emplace_back(colr::rgba_b(v) / 255.0);
  return a;
}

JsonValue strings_json(const std::vector<std::string>& list) {
  JsonValue a = JsonValue::array();
  for (const auto& s : list) a.items.emplace_back(s);
  return a;
}

// Fills the caller's doc, which has to outlive any object handle taken from it. On an open,
// message receives the result's text whether or not it succeeded, so test the return value and not
// the message.
bool open_doc(const std::string& path, const std::string& password, pdfm::Doc& doc, std::string* message) {
  std::string bytes;
  if (!velotool::read_file(path, &bytes)) {
    *message = "cannot read " + path;
    return false;
  }
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), password);
  *message = r.message;
  return r.ok;
}

int run_inks(const std::vector<std::string>& args) {
  std::string password;
  velotool::take_option(args, "--password", &password);
  const auto files = velotool::positionals(args, {"--password"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool inks FILE [--password P]\n");
    return 2;
  }
  pdfm::Doc doc;
  std::string message;
  if (!open_doc(files[0], password, doc, &message)) {
    std::printf("%s\n", message.c_str());
    return 1;
  }
  // Built on the first call that gets this far, so a file that fails to open never pays for it,
  // and then kept until the program exits.
  static colr::Converter conv;
  std::vector<std::string> diagnostics;
  JsonValue out = JsonValue::object();
  JsonValue inks = JsonValue::array();
  // document_inks also fills diagnostics, which is written out near the end.
  for (const pdfm::DocInk& ink : pdfm::document_inks(doc, &diagnostics)) {
    JsonValue i = JsonValue::object();
    json_set_member(i, "name", ink.name);
    json_set_member(i, "process", ink.process);
    json_set_member(i, "minted", ink.minted);
    json_set_member(i, "deviceN", ink.device_n);
    json_set_member(i, "space", space_name(ink.alternate.family));
    json_set_member(i, "hasTint", static_cast<bool>(ink.tint));
    // The preview is the ink's alternate colour as stored; no tint function is evaluated for it.
    json_set_member(i, "rgb", rgb_json(conv, ink.alternate));
    json_set_member(i, "functionType", ink.function_type);
    // The object and generation number of the PDF object the ink came from, as a two-element
    // array.
    JsonValue src = JsonValue::array();
    src.items.emplace_back(ink.source.getObj());
    src.items.emplace_back(ink.source.getGen());
    json_set_member(i, "source", std::move(src));
    inks.items.push_back(std::move(i));
  }
  json_set_member(out, "inks", std::move(inks));

  // Kept in a variable because the separations below look up their colours in it by position.
  const std::vector<pdfm::SpotInk> spots = pdfm::spot_inks(doc);
  JsonValue spot_names = JsonValue::array();
  for (const auto& s : spots) spot_names.items.emplace_back(s.name);
  json_set_member(out, "spotInks", std::move(spot_names));

  JsonValue seps = JsonValue::array();
  for (const pdfm::SeparationEntry& e : pdfm::separations(doc)) {
    JsonValue s = JsonValue::object();
    json_set_member(s, "index", e.index);
    json_set_member(s, "name", e.name);
    colr::ColorSpec colour;
    // Indexes 0 to 3 are the CMYK process plates, shown as that one ink at full strength: index 1
    // gives the components 0, 1, 0, 0, which is magenta.
    if (e.index < 4) {
      colour.family = colr::SpecFamily::Cmyk;
      colour.comps.assign(4, 0.0);
      colour.comps[static_cast<std::size_t>(e.index)] = 1.0;
    } else if (static_cast<std::size_t>(e.index - 4) < spots.size()) {
      // Spot plates follow the four process plates, so index 4 is spots[0] and index 6 is
      // spots[2]. An index past the end of the list keeps the default ColorSpec.
      colour = spots[static_cast<std::size_t>(e.index - 4)].alternate;
    }
    json_set_member(s, "rgb", rgb_json(conv, colour));
    json_set_member(s, "spot", e.spot);
    seps.items.push_back(std::move(s));
  }
  json_set_member(out, "separations", std::move(seps));

  pdfm::ColourCensus census;
  const int mode = pdfm::document_colour_mode(doc, &census);
  // Null stands for a document that is neither clearly CMYK nor RGB; the census below gives the
  // counts behind the mode.
  json_set_member(out, "colourMode", mode == pdfm::kColourModeCmyk ? JsonValue("cmyk")
                                     : mode == pdfm::kColourModeRgb ? JsonValue("rgb")
                                                                    : JsonValue());
  JsonValue c = JsonValue::object();
  json_set_member(c, "cmyk", census.cmyk);
  json_set_member(c, "rgb", census.rgb);
  json_set_member(c, "gray", census.gray);
  json_set_member(c, "cmykIntent", census.cmyk_intent);
  json_set_member(c, "rgbIntent", census.rgb_intent);
  json_set_member(c, "notes", strings_json(census.notes));
  json_set_member(out, "census", std::move(c));
  json_set_member(out, "diagnostics", strings_json(diagnostics));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

int run_function(const std::vector<std::string>& args) {
  std::string password, object;
  velotool::take_option(args, "--password", &password);
  std::vector<double> inputs;
  std::string file;
  bool usage_error = false;
  // Walks the arguments by hand because --in takes a run of numbers, not a single value. In "--in
  // 0.2 0.5 doc.pdf" the run stops at doc.pdf, which then becomes the file.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password" || a == "--object") {
      if (i + 1 >= args.size()) usage_error = true;
      if (a == "--object" && i + 1 < args.size()) object = args[i + 1];
      // Steps over the value, so that a password or an object number is not taken for the file
      // name.
      ++i;
    } else if (a == "--in") {
      double v;
      // With no number after --in the list stays empty, and the comparison with the function's
      // input count catches it later.
      while (i + 1 < args.size() && velotool::parse_number(args[i + 1], &v)) {
        inputs.push_back(v);
        ++i;
      }
    } else if (file.empty() && a.rfind("--", 0) != 0) {
      file = a;
    } else {
      usage_error = true;
    }
  }
  long long objnum = 0;
  {
    const auto r = std::from_chars(object.data(), object.data() + object.size(), objnum);
    // The whole text must be a number of at least 1. "12x" fails because parsing stops at the x,
    // and a missing --object fails here too, since from_chars reports an error for empty text.
    if (r.ec != std::errc() || r.ptr != object.data() + object.size() || objnum < 1) usage_error = true;
  }
  if (usage_error || file.empty()) {
    std::fprintf(stderr, "usage: velotool function FILE --object N --in X [X...] [--password P]\n");
    return 2;
  }
  pdfm::Doc doc;
  std::string message;
  if (!open_doc(file, password, doc, &message)) {
    std::printf("%s\n", message.c_str());
    return 1;
  }
  // The lookup is fixed to generation 0; an object stored under another generation is not found by
  // its number alone.
  QPDFObjectHandle fn = doc.qpdf->getObjectByID(static_cast<int>(objnum), 0);
  colr::FnDesc desc;
  std::string error;
  if (!colr::read_function(nullptr, fn, desc, &error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<colr::PreparedFn> prepared;
  // The constructor reports a malformed function by throwing. The pointer is declared outside the
  // try block so the prepared function is still there afterwards.
  try {
    prepared = std::make_unique<colr::PreparedFn>(desc);
  } catch (const colr::FnParseError& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
  // Must come before eval, which receives bare pointers without lengths: with too few numbers it
  // would read past the end of inputs.
  if (static_cast<int>(inputs.size()) != prepared->inputs()) {
    std::fprintf(stderr, "velotool: the function takes %d input(s), %zu given\n", prepared->inputs(), inputs.size());
    return 2;
  }
  // Sized from the function itself for the same reason, as eval cannot know how much room it has.
  std::vector<double> outputs(static_cast<std::size_t>(prepared->outputs()), 0.0);
  if (!prepared->eval(inputs.data(), outputs.data())) {
    std::printf("evaluation failed\n");
    return 1;
  }
  // The output is a bare array with one number per function output, without an object around it.
  JsonValue a = JsonValue::array();
  for (double v : outputs) a.items.emplace_back(v);
  std::printf("%s\n", velowin::json_dump(a).c_str());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("inks", "inks FILE [--password P]   the document's inks, separations and colour mode as JSON",
                 run_inks);
VELOTOOL_COMMAND("function",
                 "function FILE --object N --in X [X...]   evaluate the PDF function held by object N", run_function);
