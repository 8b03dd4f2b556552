// velotool project and bake: the scene SVG the projection writes for pages of a PDF, and the
// picture a baked object of it resolves to.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "platform/gfx/image.h"
#include "platform/gfx/surface.h"
#include "projection/layout.h"
#include "projection/page_surface.h"
#include "projection/proxy.h"
#include "projection/registry.h"
#include "tools/velotool/command.h"
#include "tools/velotool/page_args.h"

namespace {

// Used both for registering the command and for the usage error, which puts "velotool " in front;
// keep the program name out of the text.
constexpr const char* kProjectUsage =
    "project FILE (--page N | --document) [-o OUT.svg] [--password P] [--live-text on|off] "
    "[--layout column|facing|cover|grid:C] [--budget B] [--materialize N,N,...] [--inline-pictures S] [--objects]";
constexpr const char* kBakeUsage = "bake FILE --oid ID [--scale S] -o OUT.png [--password P]";

bool parse_positive(const std::string& s, double* out) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole string must be a number above 0 and up to 1e6. Written as !(v > 0), the test also
  // refuses "nan", which from_chars accepts; "inf" fails the upper limit. On failure *out keeps
  // its value, such as the default scale of run_bake.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v > 0) || v > 1e6) return false;
  *out = v;
  return true;
}

// Fills a Doc owned by the caller, because the renderer and the proxy keep working on that same
// object after the open.
bool open_document(const std::string& file, const std::string& password, pdfm::Doc* doc) {
  std::string bytes;
  if (!velotool::read_file(file, &bytes)) return false;
  pdfm::OpenResult opened;
  doc->open(&opened, std::move(bytes), password);
  if (!opened.ok) {
    std::fprintf(stderr, "velotool: cannot open %s: %s\n", file.c_str(), opened.message.c_str());
    return false;
  }
  return true;
}

bool encode_image_png(const gfx::ImagePtr& image, std::string* png) {
  // The encoder gets draw_pixels together with width and height, so the drawn size has to equal
  // the image size. A null image or differing sizes give false, and png is left alone.
  if (!image || image->draw_width() != image->width() || image->draw_height() != image->height()) return false;
  return gfx::encode_png(image->draw_pixels(), image->width(), image->height(), image->draw_stride(), png);
}

// Adds href="data:image/png;base64,..." after every pdfobj:// link, resolved at `scale`.
std::string inline_pictures(const std::string& svg, double scale) {
  static const std::string kAttr = " data-idml-link=\"";
  std::string out;
  out.reserve(svg.size());
  size_t pos = 0;
  for (;;) {
    // pos marks the end of what has been copied. Each round copies up to and including the closing
    // quote of the link, so an href added next lands right behind that attribute in the same tag.
    const size_t at = svg.find(kAttr, pos);
    if (at == std::string::npos) break;
    const size_t value = at + kAttr.size();
    const size_t close = svg.find('"', value);
    // Without a closing quote nothing more is changed; the final append copies the rest as it
    // stands.
    if (close == std::string::npos) break;
    out.append(svg, pos, close + 1 - pos);
    pos = close + 1;
    const std::string link = svg.substr(value, close - value);
    // A link of another kind, or one whose picture can't be resolved or encoded, stays in the SVG
    // without an href. The output is then still complete, and the command doesn't fail for it.
    if (!pdfp::is_object_link(link)) continue;
    std::string png;
    if (!encode_image_png(pdfp::resolve_object_link(link, scale), &png)) continue;
    out += " href=\"data:image/png;base64,";
    out += velowin::base64_encode(png);
    out += '"';
  }
  out.append(svg, pos, std::string::npos);
  return out;
}

bool parse_layout(const std::string& text, int32_t* mode, int32_t* param) {
  *param = pdfp::kLayoutDefaultParam;
  if (text == "column") {
    *mode = pdfp::kLayoutColumn;
  } else if (text == "facing") {
    *mode = pdfp::kLayoutFacing;
  } else if (text == "cover") {
    *mode = pdfp::kLayoutCover;
  } else if (text.rfind("grid:", 0) == 0) {
    long long c = 0;
    // substr(5) drops "grid:". "grid:3" gives kLayoutGrid with param 3, and the column count must
    // be 1 to 4096. The other layouts keep the default param set at the top.
    if (!velotool::parse_int(text.substr(5), 1, 4096, &c)) return false;
    *mode = pdfp::kLayoutGrid;
    *param = static_cast<int32_t>(c);
  } else {
    return false;
  }
  return true;
}

// Written as x, y, width, height, not as two corners.
velowin::JsonValue rect_json(const pdfp::PageRect& r) {
  velowin::JsonValue a = velowin::JsonValue::array();
  for (double v : {r.x, r.y, r.width, r.height}) a.items.push_back(velowin::JsonValue(v));
  return a;
}

// Renders through the same registry the scene's renderer uses, for the life of one command.
class RendererScope {
 public:
  // The callback holds references to doc and to this object, so doc must outlive the scope and the
  // scope must stay where it was built, without being copied. The id names the renderer to the
  // projector and the proxy.
  explicit RendererScope(pdfm::Doc& doc)
      : id_(pdfp::register_page_renderer([&doc, this](const std::string& key, double scale) {
          return cache_.get(doc, key, scale).image;
        })) {}
  // Unregisters before the members are destroyed, so the callback can't be reached through the
  // registry once cache_ is gone.
  ~RendererScope() { pdfp::release_page_renderer(id_); }
  int32_t id() const { return id_; }

 private:
  // Declared before id_ on purpose of order: members are built in this sequence, so the cache
  // exists by the time the callback is registered.
  pdfp::PictureCache cache_;
  int32_t id_;
};

int run_project(const std::vector<std::string>& args) {
  // Options that take a value are listed here so that their values don't count as files.
  // --document and --objects are plain flags and are read with has_flag.
  const auto files = velotool::positionals(
      args, {"--page", "-o", "--password", "--live-text", "--layout", "--budget", "--materialize", "--inline-pictures"});
  std::string page_text, out_path, password, live = "on", layout = "column", budget_text, list, inline_text;
  const bool one_page = velotool::take_option(args, "--page", &page_text);
  const bool document = velotool::has_flag(args, "--document");
  velotool::take_option(args, "-o", &out_path);
  velotool::take_option(args, "--password", &password);
  velotool::take_option(args, "--live-text", &live);
  velotool::take_option(args, "--layout", &layout);
  int32_t mode = 0, param = 0;
  long long page_number = 0, budget = static_cast<long long>(pdfp::kResidentBudget);
  double inline_scale = 0;
  // one_page != document demands exactly one of --page and --document. Each later check runs only
  // while ok holds, and all failures end in the single usage message below.
  bool ok = files.size() == 1 && one_page != document && (live == "on" || live == "off") &&
            parse_layout(layout, &mode, &param);
  if (ok && one_page) ok = velotool::parse_int(page_text, 1, INT32_MAX, &page_number);
  if (ok && velotool::take_option(args, "--budget", &budget_text)) ok = velotool::parse_int(budget_text, 1, 1 << 20, &budget);
  if (ok && velotool::take_option(args, "--inline-pictures", &inline_text))
    ok = parse_positive(inline_text, &inline_scale);
  // Without --materialize, only page 1 is asked for in a --document run. A given list replaces
  // this default.
  std::vector<long long> materialize = {1};
  if (ok && velotool::take_option(args, "--materialize", &list)) {
    materialize.clear();
    size_t start = 0;
    // As in a list split with <=, the piece after a last comma is still handed to parse_int. "2,5"
    // gives 2 and 5. A failed piece is pushed as well, but ok is then false and the list goes
    // unused.
    while (ok && start <= list.size()) {
      const size_t comma = std::min(list.find(',', start), list.size());
      long long n = 0;
      ok = velotool::parse_int(list.substr(start, comma - start), 1, INT32_MAX, &n);
      materialize.push_back(n);
      start = comma + 1;
    }
  }
  const bool objects = velotool::has_flag(args, "--objects");
  // The object report is filled by the projector of the one-page branch only, so --objects needs
  // --page.
  if (ok && objects && !one_page) ok = false;
  if (!ok) {
    std::fprintf(stderr, "usage: velotool %s\n", kProjectUsage);
    return 2;
  }

  // The order of declaration counts: the proxy is destroyed first, then the renderer it was given,
  // then the document both work on.
  pdfm::Doc doc;
  if (!open_document(files[0], password, &doc)) return 1;
  pdfp::set_live_text_enabled(live == "on");
  RendererScope renderer(doc);

  std::string svg;
  std::unique_ptr<pdfp::Proxy> proxy;
  std::vector<pdfp::ProjectedObject> report;
  if (one_page) {
    const int record = velotool::record_of_page(doc, page_number);
    // The whole document is laid out even for one page, so the page gets the placement it has
    // among the others. A page without a placement is reported as missing. placement points into
    // this vector, which has to stay alive until the frame is copied.
    const auto placements = pdfp::layout_pages(doc, mode, param);
    const pdfp::PagePlacement* placement = nullptr;
    for (const auto& p : placements)
      if (p.page == record) placement = &p;
    if (!placement) {
      std::fprintf(stderr, "velotool: %s has no page %lld\n", files[0].c_str(), page_number);
      return 1;
    }
    pdfp::Projector projector(doc, renderer.id(), mode, param);
    // Has to be attached before project_page_into, which does the projecting that the report is
    // about.
    if (objects) projector.report = &report;
    std::string group, defs;
    pdfp::project_page_into(projector, *placement, true, &group, &defs);
    // The page alone: the same defs and group as in the document, framed by its placement.
    pdfp::PagePlacement frame = *placement;
    // Only the copy is changed. The group was projected with the original placement, so its
    // coordinates still fit once the slot is shrunk to the page's own rectangle.
    frame.slot_x = frame.x;
    frame.slot_y = frame.y;
    frame.slot_width = frame.width;
    frame.slot_height = frame.height;
    pdfp::write_document_svg({frame}, defs, group, svg);
  } else {
    proxy = pdfp::make_proxy(doc, renderer.id(), static_cast<size_t>(budget), mode, param);
    std::vector<int32_t> records;
    for (long long n : materialize) {
      const int record = velotool::record_of_page(doc, n);
      // One missing page ends the command before anything is reprojected or written.
      if (record < 0) {
        std::fprintf(stderr, "velotool: %s has no page %lld\n", files[0].c_str(), n);
        return 1;
      }
      records.push_back(record);
    }
    // One assembly after all of them, as the facade asks for the pages it shows.
    pdfp::reproject_pages(*proxy, records);
  }
  // The proxy's text is written as it stands: a document's SVG can be tens of megabytes.
  const std::string& text = proxy ? pdfp::proxy_svg(*proxy) : svg;
  // In the one-page case text refers to svg itself. That works because inline_pictures builds a
  // separate string and has finished reading before the assignment; afterwards text shows the new
  // content too. For a document, svg only receives the inlined copy and the proxy's text stays as
  // it was.
  if (inline_scale > 0) svg = inline_pictures(text, inline_scale);
  const std::string& result = inline_scale > 0 ? svg : text;

  // With --objects, stdout belongs to the JSON list, so the SVG is written only when -o names a
  // file. Without --objects and -o the SVG itself goes to stdout.
  if (!out_path.empty()) {
    if (std::string error; !velo::write_file_atomically(out_path, result, &error)) {
      std::fprintf(stderr, "velotool: %s\n", error.c_str());
      return 1;
    }
  } else if (!objects) {
    std::fwrite(result.data(), 1, result.size(), stdout);
  }
  if (objects) {
    velowin::JsonValue root = velowin::JsonValue::object();
    velowin::json_set_member(root, "page", velowin::JsonValue(page_number));
    velowin::JsonValue list_json = velowin::JsonValue::array();
    for (const auto& o : report) {
      velowin::JsonValue item = velowin::JsonValue::object();
      velowin::json_set_member(item, "oid", velowin::JsonValue(o.oid));
      velowin::json_set_member(item, "kind", velowin::JsonValue(o.kind));
      velowin::json_set_member(item, "element", velowin::JsonValue(o.element));
      velowin::json_set_member(item, "box", rect_json(o.box));
      list_json.items.push_back(std::move(item));
    }
    velowin::json_set_member(root, "objects", std::move(list_json));
    std::printf("%s\n", velowin::json_dump(root).c_str());
  }
  return 0;
}

int run_bake(const std::vector<std::string>& args) {
  const auto files = velotool::positionals(args, {"--oid", "--scale", "-o", "--password"});
  std::string oid, scale_text, out_path, password;
  double scale = 1;
  // Both --oid and -o are required; --scale is optional and stays 1 when it isn't given.
  bool ok = files.size() == 1 && velotool::take_option(args, "--oid", &oid) &&
            velotool::take_option(args, "-o", &out_path);
  if (ok && velotool::take_option(args, "--scale", &scale_text)) ok = parse_positive(scale_text, &scale);
  if (!ok) {
    std::fprintf(stderr, "usage: velotool %s\n", kBakeUsage);
    return 2;
  }
  velotool::take_option(args, "--password", &password);
  pdfm::Doc doc;
  if (!open_document(files[0], password, &doc)) return 1;
  const pdfp::BakedPicture picture = pdfp::render_object_picture(doc, oid, scale);
  std::string png;
  if (!picture.image) {
    std::fprintf(stderr, "velotool: no picture for %s\n", oid.c_str());
    return 1;
  }
  // Preset for the case that encoding fails: the || then skips the write, and nothing else would
  // fill the message. A failing write gets the same string to put its own reason in.
  std::string error = "cannot write " + out_path;
  if (!encode_image_png(picture.image, &png) || !velo::write_file_atomically(out_path, png, &error)) {
    std::fprintf(stderr, "velotool: %s\n", error.c_str());
    return 1;
  }
  velowin::JsonValue root = velowin::JsonValue::object();
  velowin::json_set_member(root, "box", rect_json(picture.box));
  // Taken from the picture, not from the option, so the output tells the scale that the rendering
  // reports. "pixels" likewise is the size of the image that was encoded.
  velowin::json_set_member(root, "scale", velowin::JsonValue(picture.scale));
  velowin::JsonValue pixels = velowin::JsonValue::array();
  pixels.items.push_back(velowin::JsonValue(picture.image->width()));
  pixels.items.push_back(velowin::JsonValue(picture.image->height()));
  velowin::json_set_member(root, "pixels", std::move(pixels));
  std::printf("%s\n", velowin::json_dump(root).c_str());
  return 0;
}

}  // namespace

// Registered with the same text that the usage error prints, so a new option has to be added to
// the constant only.
VELOTOOL_COMMAND("project", kProjectUsage, run_project);
VELOTOOL_COMMAND("bake", kBakeUsage, run_bake);
