// velotool render: draws pages through the content-stream interpreter onto a raster canvas.
#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "pdf/colour/icc.h"
#include "pdf/colour/inks.h"
#include "pdf/interp/annot.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "pdf/text/font_program.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/surface.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"
#include "tools/velotool/page_args.h"

// A rendered document left to the process's end, still reachable (so not a leak to leak checkers).
// Of external linkage: a store to a file-local pointer nobody reads may be dropped, and the
// document then counts as lost.
pdfm::Doc* velotool_render_left_to_exit = nullptr;

namespace {

constexpr const char* kRenderUsage =
    "render FILE (--page N | --all) [--dpi D] [--password P] [-o OUT.png|OUT.ppm] [--stats] [--plate K] "
    "[--no-annots] [--script S.json]";

bool ends_with(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The pattern must hold exactly one "%d" and no other '%'; the page number is substituted
// here, never through printf.
bool valid_pattern(const std::string& p) {
  int directives = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == 'd') {
      ++directives;
      ++i;
    } else {
      return false;
    }
  }
  return directives == 1;
}

std::string expand(const std::string& pattern, int page) {
  const std::size_t at = pattern.find("%d");
  return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

// One row of premultiplied B, G, R, A pixels as R, G, B bytes taken as opaque, `out` holding
// four bytes more than the row needs; the AND of all alpha bytes is returned.
std::uint8_t opaque_row_to_rgb(const std::uint8_t* row, int w, char* out) {
  std::uint32_t alphas = 0xFF000000u;
  for (int x = 0; x < w; ++x, out += 3) {
    std::uint32_t v;
    std::memcpy(&v, row + static_cast<std::size_t>(x) * 4, 4);
    alphas &= v;
    const std::uint32_t rgb = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16);  // R, G, B, 0
    std::memcpy(out, &rgb, 4);  // the fourth byte is overwritten by the next pixel
  }
  return static_cast<std::uint8_t>(alphas >> 24);
}

#if defined(__x86_64__)
// The same four pixels at a time with one byte shuffle, where the processor has it.
__attribute__((target("ssse3"))) std::uint8_t opaque_row_to_rgb_ssse3(const std::uint8_t* row, int w, char* out) {
  typedef unsigned char Bytes __attribute__((vector_size(16)));
  const Bytes order = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 15, 15, 15, 15};
  Bytes alphas = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  int x = 0;
  for (; x + 4 <= w; x += 4, out += 12) {
    Bytes v;
    std::memcpy(&v, row + static_cast<std::size_t>(x) * 4, 16);
    alphas &= v;
    const Bytes rgb = __builtin_shuffle(v, order);
    std::memcpy(out, &rgb, 16);  // four bytes past the twelve, overwritten next
  }
  const std::uint8_t tail = opaque_row_to_rgb(row + static_cast<std::size_t>(x) * 4, w - x, out);
  return static_cast<std::uint8_t>(alphas[3] & alphas[7] & alphas[11] & alphas[15] & tail);
}
#endif

// Appends the surface's rows to a binary PPM composited onto white (the page background), a
// band of rows at a time: a large page needs no second copy of its pixels.
bool write_ppm_rows(gfx::RasterSurface& surface, std::ofstream& out) {
  const int w = surface.width(), h = surface.height();
  const std::uint8_t* base = surface.pixels();
  const std::size_t stride = static_cast<std::size_t>(surface.stride());
  const int band = std::max(1, (1 << 20) / std::max(1, w * 3));
  static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");
#if defined(__x86_64__)
  const auto to_rgb = __builtin_cpu_supports("ssse3") ? opaque_row_to_rgb_ssse3 : opaque_row_to_rgb;
#else
  const auto to_rgb = opaque_row_to_rgb;
#endif
  // Four spare bytes: pixels are stored a word at a time, past the last one's three bytes.
  std::vector<char> buffer(static_cast<std::size_t>(band) * static_cast<std::size_t>(w) * 3 + 16);
  for (int y0 = 0; y0 < h && out; y0 += band) {
    const int y1 = std::min(h, y0 + band);
    char* d = buffer.data();
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = base + static_cast<std::size_t>(y) * stride;
      // Premultiplied B, G, R, A in memory; a page is opaque nearly everywhere, so every pixel
      // is first taken as opaque and the few others are done again.
      char* const start = d;
      const std::uint8_t alphas = to_rgb(row, w, d);
      d += static_cast<std::size_t>(w) * 3;
      if (alphas == 0xFF) continue;
      for (int x = 0; x < w; ++x) {
        std::uint32_t v;
        std::memcpy(&v, row + static_cast<std::size_t>(x) * 4, 4);
        if (v >= 0xFF000000u) continue;
        const unsigned a = v >> 24;
        const unsigned rgb[3] = {(v >> 16) & 255, (v >> 8) & 255, v & 255};
        for (int c = 0; c < 3; ++c) {
          // Unpremultiplied, then over white.
          const unsigned u = a == 0 ? 0u : std::min(255u, (rgb[c] * 255 + a / 2) / a);
          start[x * 3 + c] = static_cast<char>((u * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    out.write(buffer.data(), d - buffer.data());
  }
  return static_cast<bool>(out);
}

bool write_ppm_header(std::ofstream& out, int width, int height) {
  out << "P6\n" << width << " " << height << "\n255\n";
  return static_cast<bool>(out);
}

bool write_ppm(gfx::RasterSurface& surface, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!write_ppm_header(out, surface.width(), surface.height()) || !write_ppm_rows(surface, out)) return false;
  out.flush();
  return static_cast<bool>(out);
}

// A page larger than this is drawn a band of rows at a time when its pixels are only written
// out row by row (or not at all): a poster page at 150 dpi held 140 MB of pixels at once. Each
// band runs the page's content again, so bands are few.
constexpr std::size_t kBandBytes = std::size_t{64} << 20;

// A white page drawn into `buffer`, which the pages of one run share: memory freshly mapped
// for every page would be zeroed by the kernel each time, which costs as much as drawing many
// a page. A buffer more than twice the page's size is given back first, so that one large page
// does not stay resident beside the next pages' own memory. The buffer is not zeroed first: the
// white fill is its one pass (a 1728 x 2592 pt page made two of 18 MB).
struct PageBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

std::unique_ptr<gfx::RasterSurface> white_page(int width, int height, PageBuffer* buffer, std::string* error) {
  const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  try {
    if (buffer->size < bytes || buffer->size / 2 > bytes) {
      buffer->data.reset();
      buffer->size = 0;
      buffer->data = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
      buffer->size = bytes;
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory for the surface";
    return nullptr;
  }
  std::memset(buffer->data.get(), 0xFF, bytes);  // premultiplied opaque white
  return gfx::RasterSurface::wrap(buffer->data.get(), width, height, width * 4, error);
}

// Whether drawing a page may ask for installed fonts: a font of its resources, or of a form its
// resources hold, without an embedded program, or an annotation without an appearance (its
// appearance may be made from text). Deeper forms are not looked into: a font found only there
// makes the installed fonts listed when it is first drawn, as it would be without this guess.
// A page's resources, inherited from the page tree when the page has none of its own.
QPDFObjectHandle resources_of(QPDFObjectHandle node) {
  for (int depth = 0; depth < 32 && node.isDictionary(); ++depth) {
    QPDFObjectHandle r = node.getKey("/Resources");
    if (r.isDictionary()) return r;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

bool may_need_installed_fonts(const pdfm::Doc& doc, QPDFObjectHandle page) {
  constexpr int kMaxLooked = 4096;
  int looked = 0;
  auto fonts_need = [&](QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return false;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return false;
    for (const std::string& key : fonts.getKeys()) {
      if (++looked > kMaxLooked) return true;
      QPDFObjectHandle font = fonts.getKey(key);
      if (!font.isDictionary() || font.getKey("/Subtype").isNameAndEquals("/Type3")) continue;
      if (pdfp::font_program(font, false).found) continue;
      // A standard font is drawn from its installed file without the list.
      if (pdfi::substitute_needs_manager(font)) return true;
    }
    return false;
  };
  try {
    QPDFObjectHandle resources = resources_of(page);
    if (fonts_need(resources)) return true;
    QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    if (xobjects.isDictionary()) {
      for (const std::string& key : xobjects.getKeys()) {
        if (++looked > kMaxLooked) return true;
        QPDFObjectHandle x = xobjects.getKey(key);
        if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form") &&
            fonts_need(x.getDict().getKey("/Resources")))
          return true;
      }
    }
    QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    if (annots.isArray()) {
      const int n = annots.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        if (++looked > kMaxLooked) return true;
        QPDFObjectHandle a = annots.getArrayItem(i);
        // A link is drawn from its appearance alone; one without is not even parsed here.
        if (pdfi::unparsed_link_kind(doc, a) >= 0) continue;
        if (!a.isDictionary() || a.getKey("/Subtype").isNameAndEquals("/Link")) continue;
        // Hidden annotations and popups draw nothing on the page, and the appearances made for
        // those without their own are shapes only; the others without one keep the list coming.
        QPDFObjectHandle parent = a.getKey("/Parent");
        int kind = pdfi::kAnnotNoAppearance;
        pdfi::classify_annotation(a, nullptr, nullptr, nullptr, &kind,
                                  parent.isDictionary() ? parent : QPDFObjectHandle::newNull());
        if (kind == pdfi::kAnnotNoAppearance) return true;
      }
    }
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

// Whether the page's resources name DeviceCMYK (colour spaces, images, shadings, patterns and
// forms, bounded), so that the CMYK output profile is loaded beside the page's parse. A colour set
// by the k and K operators alone is not seen here: that page waits for the profile as before.
bool may_need_cmyk_profile(QPDFObjectHandle page) {
  constexpr int kMaxLooked = 4096;
  constexpr int kMaxDepth = 8;
  int looked = 0;
  std::set<QPDFObjGen> seen;
  std::function<bool(QPDFObjectHandle, int)> names_cmyk = [&](QPDFObjectHandle node, int depth) {
    if (++looked > kMaxLooked || depth > kMaxDepth) return false;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return false;
    if (node.isName()) return node.getName() == "/DeviceCMYK";
    if (node.isArray()) {
      const int n = node.getArrayNItems();
      for (int i = 0; i < n && looked <= kMaxLooked; ++i)
        if (names_cmyk(node.getArrayItem(i), depth + 1)) return true;
      return false;
    }
    // A stream's dictionary only: no data is decoded here.
    QPDFObjectHandle dict = node.isStream() ? node.getDict() : node;
    if (!dict.isDictionary()) return false;
    for (const std::string& key : dict.getKeys()) {
      // Fonts, functions and soft masks choose no colour space the page is drawn in.
      if (key == "/Font" || key == "/Parent" || key == "/Annots" || key == "/Function" || key == "/SMask") continue;
      if (names_cmyk(dict.getKey(key), depth + 1)) return true;
      if (looked > kMaxLooked) return false;
    }
    return false;
  };
  try {
    return names_cmyk(resources_of(page), 0);
  } catch (const std::exception&) {
    return false;
  }
}

int run_render(const std::vector<std::string>& args) {
  const std::vector<std::string> value_opts = {"--page", "--dpi", "--password", "-o", "--plate", "--script"};
  const std::vector<std::string> files = velotool::positionals(args, value_opts);
  std::string page_text, dpi_text = "72", password, out;
  const bool has_page = velotool::take_option(args, "--page", &page_text);
  const bool all = velotool::has_flag(args, "--all");
  velotool::take_option(args, "--dpi", &dpi_text);
  velotool::take_option(args, "--password", &password);
  const bool has_out = velotool::take_option(args, "-o", &out);
  const bool stats = velotool::has_flag(args, "--stats");
  if (files.size() != 1 || has_page == all) {
    std::fprintf(stderr, "usage: velotool %s\n", kRenderUsage);
    return 2;
  }
  long long dpi = 0;
  if (!velotool::parse_int(dpi_text, 1, 4800, &dpi)) {
    std::fprintf(stderr, "velotool render: --dpi must be a whole number from 1 to 4800\n");
    return 2;
  }
  if (has_out) {
    if (!ends_with(out, ".png") && !ends_with(out, ".ppm")) {
      std::fprintf(stderr, "velotool render: the output must end in .png or .ppm\n");
      return 2;
    }
    if (all && !valid_pattern(out)) {
      std::fprintf(stderr, "velotool render: with --all the output needs exactly one %%d and no other %%\n");
      return 2;
    }
  }
  // With --script the edit steps run first and the edited document is drawn, unsaved.
  std::string script;
  std::unique_ptr<velotool::EditSession> session;
  // The opened document is left to the process's end on success: freeing its parsed objects one
  // by one took longer than drawing on pages of many objects, and the process ends right after.
  auto opened_doc = std::make_unique<pdfm::Doc>();
  pdfm::Doc* docp = opened_doc.get();
  if (velotool::take_option(args, "--script", &script)) {
    session = std::make_unique<velotool::EditSession>();
    if (!velotool::open_session(*session, files[0], password)) return 1;
    if (velotool::run_script(*session, script, nullptr) == 2) return 2;
    docp = &session->doc();
  } else {
    velo::FileBytes bytes;
    if (!velotool::read_document_file(files[0], &bytes)) return 1;
    // The document is only drawn: a large object stream's objects are parsed as they are read.
    opened_doc->unpack_stream_objects = pdfm::kUnpackStreamObjects;
    pdfm::OpenResult opened;
    opened_doc->open(&opened, std::move(bytes), password);
    if (!opened.ok) {
      std::fprintf(stderr, "velotool render: cannot open %s: %s\n", files[0].c_str(), opened.message.c_str());
      return 1;
    }
  }
  pdfm::Doc& doc = *docp;
  std::vector<int> live;  // page records in display order
  for (int32_t i : doc.model.page_order) {
    if (i >= 0 && static_cast<std::size_t>(i) < doc.model.pages.size() && !doc.model.pages[i].tombstone) live.push_back(i);
  }
  std::vector<int> numbers;  // 1-based display numbers to draw
  if (all) {
    for (std::size_t i = 0; i < live.size(); ++i) numbers.push_back(static_cast<int>(i + 1));
  } else {
    long long n = 0;
    if (!velotool::parse_int(page_text, 1, static_cast<long long>(live.size()), &n)) {
      std::fprintf(stderr, "velotool render: --page must be from 1 to %zu\n", live.size());
      return 2;
    }
    numbers.push_back(static_cast<int>(n));
  }

  // Installed fonts are listed beside the drawing when the first page looks like it needs them,
  // not when it first does; listing them when no page does only competed with the drawing.
  if (!numbers.empty() &&
      may_need_installed_fonts(doc, doc.page(live[static_cast<std::size_t>(numbers.front() - 1)]).handle))
    pdft::PlatformFontMgr::prepare_shared();
  if (!numbers.empty() && may_need_cmyk_profile(doc.page(live[static_cast<std::size_t>(numbers.front() - 1)]).handle))
    colr::prepare_cmyk_profile();
  pdfi::RenderOptions options;
  options.scale = static_cast<float>(static_cast<double>(dpi) / 72.0);
  options.transient_content = true;  // each page is drawn once
  options.reduce_detail = true;
  // Annotations are drawn over the page unless asked not to, as other renderers do.
  options.draw_annotations = !velotool::has_flag(args, "--no-annots");
  // -- Separation plate: 0 cyan, 1 magenta, 2 yellow, 3 black, 4 + i the i-th spot ink; the
  // plate is drawn as ink coverage (white full ink) on black.
  std::string plate_text;
  const bool plate_mode = velotool::take_option(args, "--plate", &plate_text);
  const std::vector<pdfm::SpotInk> inks = plate_mode ? pdfm::spot_inks(doc) : std::vector<pdfm::SpotInk>{};
  pdfi::SeparationRequest plate_request;
  if (plate_mode) {
    long long k = 0;
    if (!velotool::parse_int(plate_text, 0, 3 + static_cast<long long>(inks.size()), &k)) {
      std::fprintf(stderr, "velotool render: --plate must be from 0 to %zu\n", 3 + inks.size());
      return 2;
    }
    plate_request.plate = static_cast<std::int32_t>(k);
    plate_request.inks = &inks;
    options.separation = &plate_request;
  }
  velowin::JsonValue pages = velowin::JsonValue::array();
  pdfi::RenderInfo total;
  PageBuffer page_buffer;
  int failures = 0;
  for (int number : numbers) {
    const int rec = live[static_cast<std::size_t>(number - 1)];
    double w = 0, h = 0;
    pdfi::page_display_size(doc.page(rec), &w, &h);
    const int pw = velotool::pixels_at_dpi(w, double(dpi));
    const int ph = velotool::pixels_at_dpi(h, double(dpi));
    std::string error;
    const std::string path = has_out ? (all ? expand(out, number) : out) : std::string();
    const std::size_t row_bytes = static_cast<std::size_t>(pw) * 4;
    if (!plate_mode && !stats && !ends_with(path, ".png") && row_bytes * static_cast<std::size_t>(ph) > kBandBytes) {
      // Banded: the same drawing through a canvas shifted up by whole rows, so each band holds
      // exactly the pixels the whole page would.
      const int rows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / row_bytes));
      std::ofstream ppm;
      bool ok = true;
      if (has_out) {
        ppm.open(path, std::ios::binary | std::ios::trunc);
        ok = write_ppm_header(ppm, pw, ph);
      }
      for (int y0 = 0; y0 < ph && ok; y0 += rows) {
        auto band = white_page(pw, std::min(rows, ph - y0), &page_buffer, &error);
        if (!band) {
          std::fprintf(stderr, "velotool render: page %d: %s\n", number, error.c_str());
          ok = false;
          break;
        }
        band->canvas().translate(0, -y0);
        pdfi::draw_page(doc, rec, &band->canvas(), &options, nullptr);
        doc.trim_parsed_pages(nullptr, 0, 0);
        if (has_out && !write_ppm_rows(*band, ppm)) {
          std::fprintf(stderr, "velotool render: cannot write %s\n", path.c_str());
          ok = false;
        }
      }
      if (ok && has_out) {
        ppm.flush();
        if (!ppm) {
          std::fprintf(stderr, "velotool render: cannot write %s\n", path.c_str());
          ok = false;
        }
      }
      if (!ok) ++failures;
      continue;
    }
    auto surface = plate_mode ? gfx::RasterSurface::make(pw, ph, &error) : white_page(pw, ph, &page_buffer, &error);
    if (!surface) {
      std::fprintf(stderr, "velotool render: page %d: %s\n", number, error.c_str());
      ++failures;
      continue;
    }
    if (plate_mode) surface->canvas().clear(gfx::Color4f{0, 0, 0, 1});
    pdfi::RenderInfo info;
    pdfi::draw_page(doc, rec, &surface->canvas(), &options, &info);
    // Each page is drawn once: its parsed content need not outlive the drawing.
    doc.trim_parsed_pages(nullptr, 0, 0);
    total += info;
    if (stats) {
      velowin::JsonValue page = velowin::JsonValue::object();
      velowin::json_set_member(page, "page", number);
      velowin::json_set_member(page, "width", pw);
      velowin::json_set_member(page, "height", ph);
      velowin::JsonValue parsed;
      velowin::json_parse(info.to_json(), &parsed, nullptr);
      velowin::json_set_member(page, "stats", std::move(parsed));
      pages.items.push_back(std::move(page));
    }
    if (has_out) {
      std::string encoded;
      const bool ok = ends_with(path, ".png")
                          ? gfx::encode_png(*surface, &encoded, &error) && velotool::write_file(path, encoded)
                          : write_ppm(*surface, path);
      if (!ok) {
        std::fprintf(stderr, "velotool render: cannot write %s\n", path.c_str());
        ++failures;
      }
    }
  }
  if (stats) {
    velowin::JsonValue doc_json = velowin::JsonValue::object();
    velowin::json_set_member(doc_json, "pages", std::move(pages));
    velowin::JsonValue parsed;
    velowin::json_parse(total.to_json(), &parsed, nullptr);
    velowin::json_set_member(doc_json, "total", std::move(parsed));
    std::printf("%s\n", velowin::json_dump(doc_json).c_str());
  }
  velotool_render_left_to_exit = opened_doc.release();
  return failures == 0 ? 0 : 1;
}

}  // namespace

VELOTOOL_COMMAND("render", kRenderUsage, run_render);
