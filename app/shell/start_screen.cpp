/*
 * Serves the welcome overlay with its catalogues, texts and pictures and passes its requests on to
 * the shell. Requests go through std::function hooks that are tested before each call, while
 * catalogue rows are read by index, with an empty answer outside the range. The banner artwork is
 * decoded once into a cache guarded by a mutex; render_start_artwork loads it on demand, copies
 * what it needs under the lock and draws afterwards. Thumbnails share none of that cache: each
 * call opens the document in a fresh host and converts the first page to premultiplied pixels.
 */
#include "app/shell/start_screen.h"

#include <algorithm>
#include <clocale>
#include <ctime>
#include <fstream>
#include <locale.h>
#include <mutex>
#include <sys/stat.h>

#include "app/frame/frame.h"
#include "host/document_host.h"
#include "app/shell/hosts.h"
#include "app/shell/samples.h"
#include "app/shell/shell.h"
#include "foundation/image_codec.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"

namespace {

// Built on first use, so the hooks can be installed from any point of start-up. Until then each
// std::function in it is empty, which the callers test for.
WelcomeHostHooks& host_hooks_slot() {
  static WelcomeHostHooks hooks;
  return hooks;
}

// The tile is what the overlay shows; the file name is kept apart from it and handed out by
// welcome_sample_file under the same index.
struct SampleRow {
  WelcomeTile tile;
  const char* file;
};

const SampleRow kWelcomeSamples[] = {
    {{"The Granite Cathedral", "Eight pages: text, illustrations, charts, a review round and a live form.", "doc.text",
      nullptr, nullptr},
     "SampleDocument.pdf"},
    {{"Trail Signage", "Pictograms and a distance table, approved and signed.", "note.text", nullptr, nullptr},
     "TrailSignage.pdf"},
    {{"Visitor Guide", "Five illustrated pages with highlights, notes and an internal link.", "doc.badge.arrow.up",
      nullptr, nullptr},
     "VisitorGuide.pdf"},
};

struct ToolRow {
  const char* group;
  WelcomeTile tile;
};

// The row's position is the index for both welcome_tool and welcome_tool_group. Rows of one group
// stand next to each other, so a new tool belongs beside its group. "Fill Form" has a null
// command, so code that runs a tile's command has to expect null.
const ToolRow kWelcomeTools[] = {
    {"Organize", {"Merge PDFs", "Combine multiple documents into one.", "doc.badge.arrow.up",
                  "x_layout_insert_pages_from_file", nullptr}},
    {"Organize", {"Manage Pages", "Add, delete, and reorder pages in a PDF.", "square.grid.2x2",
                  "x_layout_organize_pages", nullptr}},
    {"Organize", {"Page Numbers", "Add page numbers to make navigation easier.", "doc.text", "x_layout_header_footer",
                  nullptr}},
    {"Optimize", {"Compress PDF", "Reduce the PDF file size with multiple quality options.", "archivebox",
                  "x_export_compressed", nullptr}},
    {"Optimize", {"Crop Pages", "Trim the page margins of a PDF.", "square", "x_layout_crop_pages", nullptr}},
    {"Optimize", {"Recognize Text", "Use OCR to copy, search, and highlight scanned text.", "text.cursor",
                  "x_layout_recognize_text", nullptr}},
    {"Fill & Sign", {"Sign PDF", "Add a signature to a PDF document or form.", "signature", "x_sign_document",
                     nullptr}},
    {"Fill & Sign", {"Fill Form", "Fill out a static or interactive PDF form.", "cursorarrow.click", nullptr, nullptr}},
    {"Protect", {"Set Password", "Protect sensitive documents with a password.", "checkmark.seal",
                 "x_document_permissions", nullptr}},
    {"Protect", {"Redact PDF", "Blackout or erase confidential information.", "eraser", "x_edit_redact_area", nullptr}},
};

// The decoded artwork, premultiplied BGRA; kept for the life of the process once decoded.
struct Artwork {
  // Guards all the fields below. Hold it for both reading and writing.
  std::mutex lock;
  // Set last, when every other field is filled. A failed load leaves it false, so the next banner
  // tries again.
  bool loaded = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  gfx::ImagePtr image;
};

Artwork& artwork() {
  static Artwork a;
  return a;
}

}  // namespace

void set_welcome_host_hooks(WelcomeHostHooks hooks) { host_hooks_slot() = std::move(hooks); }
const WelcomeHostHooks& welcome_host_hooks() { return host_hooks_slot(); }

// The false says that this is not the showing at start-up.
void show_splash() {
  if (const auto& show = host_hooks_slot().show) show(false);
}

void welcome_hide() {
  if (const auto& hide = host_hooks_slot().hide) hide();
}

void welcome_open_dialog() {
  if (const auto& f = veloui::welcome_shell_hooks().open_dialog) f();
}

void welcome_open_path(const std::u16string& path) {
  if (const auto& f = veloui::welcome_shell_hooks().open_path) f(path);
}

void welcome_open_sample(const char* file_name) {
  if (!file_name) return;
  if (const auto& f = veloui::welcome_shell_hooks().open_sample) f(std::string(file_name));
}

void welcome_run_command(const char* command) {
  if (!command) return;
  if (const auto& f = veloui::welcome_shell_hooks().run_command) f(command);
}

// The null command and the missing hook are tested first, so the hook is called only with a real
// name.
bool welcome_command_available(const char* command) {
  const auto& f = veloui::welcome_shell_hooks().command_available;
  return command && f && f(command);
}

std::vector<std::u16string> welcome_recent_files() {
  const auto& f = veloui::welcome_shell_hooks().recent_files;
  if (!f) return {};
  std::vector<std::u16string> files = f();
  if (files.size() > 6) files.resize(6);
  return files;
}

int welcome_sample_count() { return int(std::size(kWelcomeSamples)); }
WelcomeTile welcome_sample(int index) {
  return index >= 0 && index < welcome_sample_count() ? kWelcomeSamples[index].tile : WelcomeTile();
}
// An index outside the table gives an empty string, not null, so the result can be read as text
// without a test.
const char* welcome_sample_file(int index) {
  return index >= 0 && index < welcome_sample_count() ? kWelcomeSamples[index].file : "";
}
int welcome_tool_count() { return int(std::size(kWelcomeTools)); }
WelcomeTile welcome_tool(int index) { return index >= 0 && index < welcome_tool_count() ? kWelcomeTools[index].tile : WelcomeTile(); }
const char* welcome_tool_group(int index) {
  return index >= 0 && index < welcome_tool_count() ? kWelcomeTools[index].group : "";
}

std::string welcome_release_line() { return std::string("Larkspan \xC2\xB7 x64") + veloui::tr(" \xC2\xB7 Free"); }
std::string welcome_version_line() { return std::string(veloui::tr("Version ")) + "26.14" + " (" + "17" + ")"; }

// Each failing step ends in an empty string: no path, no file, no local time, no locale, or text
// that does not fit.
std::string welcome_file_date(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  std::tm local{};
  const std::time_t t = st.st_mtime;
  if (!::localtime_r(&t, &local)) return {};
  // The month's name in the user's language (LC_TIME, else LC_ALL / LANG), whatever the process's
  // own locale.
  locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  // newlocale fails when the language named by the environment is not installed; the "C" names are
  // then used instead.
  if (!user) user = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (!user) return {};
  char buffer[128];
  // strftime_l leaves the buffer's contents undefined when it returns 0, so the length is tested
  // before the text is built. The locale is released in between, on both outcomes.
  const std::size_t n = ::strftime_l(buffer, sizeof buffer, "%b %e, %Y", &local, user);
  ::freelocale(user);
  if (n == 0) return {};
  std::string text(buffer, n);
  // "%e" pads single days with a space: the picture has no leading zero and no pad.
  if (const std::size_t pad = text.find("  "); pad != std::string::npos) text.erase(pad, 1);
  // The limit counts wide characters, not UTF-8 bytes, so month names in non-Latin scripts are not
  // cut off early.
  if (velowinui::to_wide(text).size() > 64) return {};
  return text;
}

double welcome_card_width() { return 700.0; }
double welcome_card_height() { return 520.0; }
double welcome_banner_height() { return 130.0; }
double welcome_left_column_width() { return 240.0; }

// A file that cannot be opened and a file without content give the same empty string. Binary mode
// keeps the bytes as they are.
std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void load_splash_artwork() {
  Artwork& a = artwork();
  // Held through reading and decoding, so a second caller waits and then finds the picture loaded
  // instead of decoding it again.
  std::lock_guard<std::mutex> hold(a.lock);
  if (a.loaded) return;
  const std::string assets = assets_dir();
  if (assets.empty()) return;
  const std::string bytes = read_file_bytes(assets + "/splash/SplashArtwork.png");
  if (bytes.empty()) return;
  int w = 0, h = 0;
  std::vector<std::uint8_t> straight;
  bool alpha = false;
  if (!wic_decode_bgra(bytes, w, h, straight, alpha) || w < 1 || h < 1) return;
  // Multiplies each colour by its alpha, as from_premul_bgra expects; adding 127 rounds to the
  // nearest. A value of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
    const unsigned al = straight[i + 3];
    for (int c = 0; c < 3; ++c) straight[i + std::size_t(c)] = std::uint8_t((straight[i + std::size_t(c)] * al + 127) / 255);
  }
  gfx::ImagePtr image = gfx::Image::from_premul_bgra(w, h, straight.data(), std::size_t(w) * 4);
  if (!image) return;
  // The cache is touched only from here on, after every step that can fail, so it never holds half
  // a picture.
  a.width = w;
  a.height = h;
  a.bgra = std::move(straight);
  a.image = std::move(image);
  a.loaded = true;
}

void forget_splash_artwork() {
  Artwork& a = artwork();
  std::lock_guard<std::mutex> hold(a.lock);
  a.loaded = false;
  a.width = a.height = 0;
  a.bgra.clear();
  a.image.reset();
}

bool render_start_artwork(int width, int height, std::vector<std::uint32_t>* pixels) {
  if (!pixels || width < 1 || height < 1) return false;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(width, height);
  if (!surface) return false;
  // Called before the lock below is taken: it locks the same mutex, and std::mutex cannot be
  // locked twice by one thread. A failed load is not an error here; the flat background remains.
  load_splash_artwork();
  Artwork& a = artwork();
  std::uint32_t background = 0xFF202020;
  gfx::ImagePtr image;
  int aw = 0, ah = 0;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    if (a.loaded && a.width > 0) {
      // Byte offset of the first pixel in the middle row. For artwork 200 wide and 101 high that
      // is 50 * 200 * 4 = 40000.
      const std::size_t at = (std::size_t(a.height / 2) * std::size_t(a.width)) * 4;
      background = std::uint32_t(a.bgra[at]) | std::uint32_t(a.bgra[at + 1]) << 8 |
                   std::uint32_t(a.bgra[at + 2]) << 16 | std::uint32_t(a.bgra[at + 3]) << 24;
      image = a.image;
      aw = a.width;
      ah = a.height;
    }
  }
  gfx::Canvas& canvas = surface->canvas();
  const float alpha = float((background >> 24) & 255) / 255.0f;
  // Undoes the premultiplication, since clear gets separate colour and alpha: 100 at alpha 128
  // becomes about 0.78. Alpha 0 gives 0 rather than a division by zero, and the minimum keeps
  // rounding from passing 1.
  auto channel = [&](int shift) {
    const float premul = float((background >> shift) & 255) / 255.0f;
    return alpha > 0 ? std::min(1.0f, premul / alpha) : 0.0f;
  };
  canvas.clear(gfx::Color4f{channel(16), channel(8), channel(0), alpha});
  if (image) {
    // The smaller ratio lets the whole picture fit. Artwork of 1400 x 520 in a 700 x 130 banner
    // has ratios 0.25 and 0.5, so it is drawn 350 x 130 with 175 free on each side.
    const double s = std::min(double(height) / ah, double(width) / aw);
    const double dw = aw * s, dh = ah * s;
    const double x = (width - dw) / 2, y = (height - dh) / 2;
    canvas.draw_image_rect(image, gfx::Rect{x, y, x + dw, y + dh}, gfx::Sampling::High);
  }
  const std::uint8_t* data = surface->pixels();
  // A surface row may be longer than width * 4 bytes, so each row starts from the stride while the
  // output stays tightly packed.
  const int stride = surface->stride();
  pixels->resize(std::size_t(width) * std::size_t(height));
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* p = data + std::size_t(row) * std::size_t(stride);
    std::uint32_t* out = pixels->data() + std::size_t(row) * std::size_t(width);
    for (int col = 0; col < width; ++col, p += 4)
      out[col] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  return true;
}

bool welcome_document_thumbnail(const std::string& path, int max_size, std::vector<std::uint32_t>* pixels,
                                int* width, int* height, int* page_count) {
  // Cleared before the first test, so the caller reads 0 pages after an early failure.
  if (page_count) *page_count = 0;
  if (!pixels || max_size <= 0 || path.empty()) return false;
  const auto& make = veloui::welcome_shell_hooks().make_document_host;
  if (!make) return false;
  std::unique_ptr<veloui::DocumentHost> host = make();
  if (!host) return false;
  std::string error;
  if (!host->open_file(path, &error)) return false;
  const int pages = host->page_count();
  if (pages < 1) return false;
  // Reported before the picture is made: a false result can still come with a valid page count.
  if (page_count) *page_count = pages;
  const std::string png = host->page_thumbnail_png(0, max_size);
  // The PNG bytes are held in a string of their own, so the document can be closed before they are
  // decoded.
  host->close_document();
  if (png.empty()) return false;
  int w = 0, h = 0;
  std::vector<std::uint8_t> bgra;
  bool alpha = false;
  if (!wic_decode_bgra(png, w, h, bgra, alpha) || w < 1 || h < 1) return false;
  pixels->resize(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < pixels->size(); ++i) {
    const std::uint8_t* p = bgra.data() + i * 4;
    const unsigned al = p[3];
    // The same rounding as for the splash artwork; at alpha 255 a colour comes out unchanged.
    auto pm = [al](unsigned v) { return std::uint32_t((v * al + 127) / 255); };
    (*pixels)[i] = pm(p[0]) | pm(p[1]) << 8 | pm(p[2]) << 16 | std::uint32_t(al) << 24;
  }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}
