// velotool export: pages of a PDF as a Word document, as PNG, JPEG or TIFF pictures, or saved
// again as a compressed PDF with one of the export presets.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "convert/docx.h"
#include "convert/export_settings.h"
#include "convert/page_images.h"
#include "document/document.h"
#include "edit/save/save_driver.h"
#include "edit/structure/extract.h"
#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "platform/gfx/surface.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

// Printed by export_usage and passed to VELOTOOL_COMMAND at the end, so a new option has to be
// added to this text as well as to value_options in run_export.
constexpr const char* kExportUsage =
    "export FILE --format docx|tiff|png|jpeg|pdf -o OUT [--pages RANGE] [--dpi D] [--quality Q] [--preset N] "
    "[--headings on|off] [--password P]";

// Returns 2, the status for wrong arguments, so a caller can report and leave in one statement.
// export_refuse is its counterpart with status 1, for work that was asked for correctly but
// failed.
int export_usage(const std::string& why) {
  std::fprintf(stderr, "velotool export: %s\nusage: velotool %s\n", why.c_str(), kExportUsage);
  return 2;
}

int export_refuse(const std::string& why) {
  std::fprintf(stderr, "velotool export: %s\n", why.c_str());
  return 1;
}

// Leaves *out untouched unless the whole text is a number from 0 to 1.
bool parse_fraction(const std::string& s, double* out) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the pointer test refuses "0.5x". The
  // range test is written as a negation because from_chars also reads "nan", which fails both
  // comparisons and would slip through `v < 0 || v > 1`.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v >= 0 && v <= 1)) return false;
  *out = v;
  return true;
}

// Runs the main-thread queue on this thread, as the user interface would, until `finished`.
void drain_until(const std::function<bool()>& finished) {
  struct Wake {
    std::mutex lock;
    std::condition_variable posted;
    std::uint64_t count = 0;
  };
  // Shared ownership: the hook keeps its own reference, so the mutex and counter stay alive for as
  // long as any copy of the hook does, even after this function has returned.
  auto wake = std::make_shared<Wake>();
  veloui::MainThreadQueue& queue = veloui::main_thread_queue();
  queue.set_wake([wake] {
    std::lock_guard<std::mutex> hold(wake->lock);
    ++wake->count;
    wake->posted.notify_all();
  });
  for (;;) {
    std::uint64_t seen = 0;
    {
      // The count is read before the queue is drained. If it is 4 here and a post during the drain
      // makes it 5, the wait below sees a difference and returns at once. Read after the drain,
      // that post would already be counted and the loop could sleep with work in the queue.
      std::lock_guard<std::mutex> hold(wake->lock);
      seen = wake->count;
    }
    queue.drain();
    // Called without a lock, so what it reads should be written by the queue's tasks, which run on
    // this same thread inside drain().
    if (finished()) break;
    std::unique_lock<std::mutex> hold(wake->lock);
    wake->posted.wait(hold, [&] { return wake->count != seen; });
  }
  // Takes the hook off again, so later posts no longer notify a loop that has ended.
  queue.set_wake(nullptr);
}

// Starts the export, runs the queue until the completion callback has stored a result, then prints
// the counts. `pages` holds zero-based numbers and must not be empty, since front() is read from
// it.
int export_docx(velo::Document& doc, const std::vector<std::int32_t>& pages, const std::string& out, bool headings) {
  // The exporter takes a start and a length, so the list must rise by exactly one each time: 2,3,4
  // passes, while 2,4 or 3,2 or 2,2 is refused. A single page never enters the loop.
  for (std::size_t i = 1; i < pages.size(); ++i)
    if (pages[i] != pages[i - 1] + 1) return export_usage("a Word export takes one run of pages in ascending order");
  // The range counts from 1: zero-based pages 4,5,6 become a start of 5 and a length of 3.
  const velo::Range range{pages.front() + 1, std::int64_t(pages.size())};
  // Empty until the completion callback runs, which is what drain_until tests for. It tells "not
  // finished" apart from "finished with an error".
  std::optional<velo::DocxResult> result;
  std::int64_t done_pages = 0, total_pages = 0;
  doc.exportDocxToURL(
      out, range, headings,
      [&](std::int64_t done, std::int64_t total) {
        done_pages = done;
        total_pages = total;
      },
      [&](const velo::DocxResult& r) { result = r; });
  // Both callbacks hold references to this function's locals, so it must not return before the
  // completion has been delivered.
  drain_until([&] { return result.has_value(); });

  JsonValue json = JsonValue::object();
  // The report is printed for a failed export too, with "ok" and "error" in it; the message on
  // stderr and the status of 1 follow afterwards.
  velowin::json_set_member(json, "ok", result->ok);
  const std::pair<const char*, std::int64_t> counts[] = {
      {"pages", result->pages},   {"paragraphs", result->paragraphs},         {"words", result->words},
      {"headings", result->headings}, {"glyphsWithoutText", result->glyphsWithoutText}, {"images", result->images},
      {"emptyPages", result->emptyPages}, {"bytes", result->bytes}};
  for (const auto& [key, value] : counts) velowin::json_set_member(json, key, JsonValue(double(value)));
  if (result->error) velowin::json_set_member(json, "error", JsonValue(*result->error));
  JsonValue progress = JsonValue::array();
  progress.items.push_back(JsonValue(double(done_pages)));
  progress.items.push_back(JsonValue(double(total_pages)));
  velowin::json_set_member(json, "progress", std::move(progress));
  std::printf("%s\n", velowin::json_dump(json).c_str());
  if (!result->ok) return export_refuse(result->error.value_or("the .docx could not be written"));
  return 0;
}

// OUT for one page; OUT's stem, "-", the page number and OUT's extension for several.
std::string picture_path(const std::string& out, std::int32_t page, bool several) {
  // With several pages, "out/scan.png" and page 7 give "out/scan-7.png". The number is not padded
  // with zeros, and an OUT without an extension simply ends in the number.
  if (!several) return out;
  const std::filesystem::path p(out);
  return (p.parent_path() / (p.stem().string() + "-" + std::to_string(page) + p.extension().string())).string();
}

// Encoded pictures wait in an unnamed file rather than in memory, so that a run of many pages
// holds one picture at a time: beside OUT where the file system allows, else in the temporary
// folder.
class PictureSpool {
 public:
  // Failure is not reported here: fd_ stays -1 and the first add() returns false.
  explicit PictureSpool(const std::string& out) {
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    // A bare file name has an empty parent path, hence ".". O_TMPFILE creates a file with no name
    // in that folder, so nothing is left to delete when the process ends, however it ends.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      if (std::FILE* f = std::tmpfile()) {
        // fclose closes the stream's own descriptor and the temporary file goes with its last one,
        // so a duplicate is taken first to keep it open.
        fd_ = ::dup(::fileno(f));
        std::fclose(f);
      }
    }
  }
  ~PictureSpool() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns a descriptor, and a copy would close the same one a second time.
  PictureSpool(const PictureSpool&) = delete;
  PictureSpool& operator=(const PictureSpool&) = delete;

  // Appends one picture. The record and end_ change only after the whole picture is written, so a
  // failed write leaves no entry and its space is reused by the next call.
  bool add(const std::string& bytes) {
    if (fd_ < 0 || !put(fd_, bytes.data(), bytes.size(), end_)) return false;
    // Each entry is an offset and a size: pictures of 100 and 50 bytes are kept as {0, 100} and
    // {100, 50}, with end_ at 150.
    pieces_.push_back({end_, bytes.size()});
    end_ += bytes.size();
    return true;
  }
  // The index is the order of the add() calls and is not checked against the number of pictures.
  std::size_t size_of(std::size_t i) const { return pieces_[i].second; }
  // Copies picture `i` into `fd` from its start.
  bool copy_to(std::size_t i, int fd) const {
    // At most 256 KiB is held at once: a picture of 600000 bytes goes over in pieces of 262144,
    // 262144 and 75712. For an empty picture the buffer is empty too, and the loop below does not
    // run.
    std::string buffer(std::min<std::size_t>(pieces_[i].second, std::size_t(256) << 10), '\0');
    std::uint64_t done = 0;
    while (done < pieces_[i].second) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(pieces_[i].second - done, buffer.size()));
      // pread takes its own offset, so reading does not depend on where earlier calls left the
      // file position.
      const ssize_t got = ::pread(fd_, buffer.data(), n, off_t(pieces_[i].first + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // A read of zero bytes means the spool is shorter than its record says. That sets no
        // errno, so EIO is put there for a caller that reports the reason.
        if (got == 0) errno = EIO;
        return false;
      }
      // `done` is also the position in the target, so the copy starts at byte 0 whatever the
      // position of `fd`.
      if (!put(fd, buffer.data(), std::size_t(got), done)) return false;
      done += std::uint64_t(got);
    }
    return true;
  }

 private:
  static bool put(int fd, const char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
      // pwrite may store fewer bytes than asked, so pointer, remaining size and offset all move by
      // what was really written. An interrupted call is repeated with nothing moved.
      const ssize_t n = ::pwrite(fd, data, size, off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      data += n;
      size -= std::size_t(n);
      at += std::uint64_t(n);
    }
    return true;
  }
  int fd_ = -1;
  std::uint64_t end_ = 0;
  // Offset and size of each picture in the order added, which export_pictures relies on to match
  // entry i with pages[i].
  std::vector<std::pair<std::uint64_t, std::size_t>> pieces_;
};

// Works in two passes, drawing and encoding all pages into the spool, then copying each to its own
// file. Errors return from either pass without printing the JSON report.
int export_pictures(velo::Document& doc, const std::string& format, const std::vector<std::int32_t>& pages,
                    const std::string& out, long long dpi, double quality) {
  // Every page is made before any file is written: a page that fails writes nothing at all.
  PictureSpool encoded(out);
  for (const std::int32_t page : pages) {
    const std::string failed = "page " + std::to_string(page + 1) + " could not be drawn";
    std::string bytes;
    if (format == "png") {
      const std::optional<std::string> png = doc.renderPagePNG(page, double(dpi));
      if (!png) return export_refuse(failed);
      bytes = *png;
    } else {
      // The pixels a PNG of the page would hold, without making and reading one.
      const std::unique_ptr<gfx::RasterSurface> raster = doc.renderPageRaster(page, double(dpi));
      if (!raster) return export_refuse(failed);
      velo::RgbaImage image;
      // When the pixels cannot be read, `bytes` stays empty, and the check after this branch
      // reports it together with an encoder that returned nothing.
      if (velo::surface_rgba(*raster, image))
        bytes = format == "jpeg" ? velo::flatten_rgba_to_jpeg(image, quality, std::int32_t(dpi))
                                 : velo::rgba_to_tiff(image, double(dpi));
    }
    if (bytes.empty()) return export_refuse("page " + std::to_string(page + 1) + " could not be encoded as " + format);
    if (!encoded.add(bytes)) return export_refuse("page " + std::to_string(page + 1) + " could not be kept until written");
  }
  JsonValue files = JsonValue::array();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // `pages` counts from zero, while the file name and the report count from 1.
    const std::string path = picture_path(out, pages[i] + 1, pages.size() > 1);
    std::string error;
    // The callback runs once per file and streams picture i from the spool, so the encoded bytes
    // are not gathered in memory again. A failure ends the run here; files from earlier rounds are
    // already in place.
    if (!velo::write_file_atomically_by(path, [&](int fd) { return encoded.copy_to(i, fd); }, &error))
      return export_refuse(error);
    JsonValue file = JsonValue::object();
    velowin::json_set_member(file, "page", JsonValue(double(pages[i] + 1)));
    velowin::json_set_member(file, "path", JsonValue(path));
    velowin::json_set_member(file, "bytes", JsonValue(double(encoded.size_of(i))));
    files.items.push_back(std::move(file));
  }
  JsonValue json = JsonValue::object();
  velowin::json_set_member(json, "format", JsonValue(format));
  velowin::json_set_member(json, "dpi", JsonValue(double(dpi)));
  velowin::json_set_member(json, "files", std::move(files));
  std::printf("%s\n", velowin::json_dump(json).c_str());
  return 0;
}

// Saves with the preset's settings, either the whole document or the chosen pages, writes the
// result and then measures how far one page's picture has moved. `preset` was limited to 0 to 3 by
// run_export.
int export_pdf(velo::Document& doc, const std::vector<std::int32_t>& pages, bool all_pages, const std::string& out,
               int preset, const std::string& password) {
  velo::CompressionSettings settings;
  velo::compression_preset(preset, &settings);
  pdfm::SaveOptions options;
  options.streams = pdfm::StreamMode::recompress;
  options.object_streams = pdfm::ObjectStreamMode::generate;
  options.recompress_images = settings.recompress_images;
  options.image_target_dpi = settings.dpi;
  options.image_jpeg_quality = settings.quality;
  pdfm::SaveResult saved;
  {
    // The engine document is reached directly here, so the document's mutex is held while it is
    // read. The lock ends with this block, before the file is written and pages are drawn.
    std::lock_guard<std::mutex> lock(doc.mutex());
    pdfm::Doc& source = *doc.engineDocument();
    if (all_pages) {
      saved = pdfm::save(source, pdfm::SaveMode::with_options, options);
    } else {
      // A selection takes a detour: extraction gives the bytes of a smaller PDF, which is opened
      // as a document of its own so that the save options can be applied to it.
      const pdfm::ExtractResult picked = pdfm::extract_src(source, pages, true);
      if (!picked.ok) return export_refuse(picked.message);
      pdfm::Doc part;
      pdfm::OpenResult opened;
      part.open(&opened, picked.bytes, password);
      if (!opened.ok) return export_refuse("the chosen pages do not open again: " + opened.message);
      saved = pdfm::save(part, pdfm::SaveMode::with_options, options);
    }
  }
  if (!saved.ok) return export_refuse(saved.message);
  std::string error;
  if (!velo::write_file_atomically(out, saved.bytes, &error)) return export_refuse(error);

  // The first page named, drawn at 144 dpi from the document and from what was written.
  JsonValue compare;
  const std::optional<std::string> before = doc.renderPagePNG(pages.front(), 144);
  std::optional<std::string> after;
  // The comparison opens the saved bytes afresh. The page number differs between the two
  // documents: with pages 5 and 7 chosen, page 5 is the first page of the output, index 0, while a
  // full save keeps its index.
  if (auto written = velo::Document::initWithData(saved.bytes, password, nullptr))
    after = written->renderPagePNG(all_pages ? pages.front() : 0, 144);
  double mad = 0, share = 0;
  // The comparison is extra information. If either drawing or the comparison fails, "compare" is
  // reported as null and the export still counts as done.
  if (before && after && velo::compare_page_images(*before, *after, &mad, &share)) {
    compare = JsonValue::object();
    velowin::json_set_member(compare, "page", JsonValue(double(pages.front() + 1)));
    velowin::json_set_member(compare, "mad", JsonValue(mad));
    velowin::json_set_member(compare, "share", JsonValue(share));
  }
  JsonValue json = JsonValue::object();
  velowin::json_set_member(json, "settings", JsonValue(velo::compression_settings_string(settings)));
  velowin::json_set_member(json, "bytes", JsonValue(double(saved.bytes.size())));
  velowin::json_set_member(json, "compare", std::move(compare));
  std::printf("%s\n", velowin::json_dump(json).c_str());
  return 0;
}

// Checks every option before the input is read, including those the chosen format does not use:
// `--format docx --dpi 0` is refused as well.
int run_export(const std::vector<std::string>& args) {
  // positionals() needs to know which options take a value; otherwise the "2-4" in `--pages 2-4`
  // would count as a second input file.
  const std::vector<std::string> value_options = {"--format", "-o",       "--pages",    "--dpi",
                                                  "--quality", "--preset", "--headings", "--password"};
  const std::vector<std::string> files = velotool::positionals(args, value_options);
  // The defaults are kept as text so that they pass through the same parsing and range checks as
  // values from the command line.
  std::string format, out, range_text, dpi_text = "150", quality_text = "0.9", preset_text = "0", headings_text = "on",
                                         password;
  if (files.size() != 1) return export_usage("one input file is needed");
  if (!velotool::take_option(args, "--format", &format)) return export_usage("--format is needed");
  if (!velotool::take_option(args, "-o", &out) || out.empty()) return export_usage("-o OUT is needed");
  const bool ranged = velotool::take_option(args, "--pages", &range_text);
  velotool::take_option(args, "--dpi", &dpi_text);
  velotool::take_option(args, "--quality", &quality_text);
  velotool::take_option(args, "--preset", &preset_text);
  velotool::take_option(args, "--headings", &headings_text);
  velotool::take_option(args, "--password", &password);
  if (format != "docx" && format != "tiff" && format != "png" && format != "jpeg" && format != "pdf")
    return export_usage("--format must be docx, tiff, png, jpeg or pdf");
  long long dpi = 0, preset = 0;
  double quality = 0;
  if (!velotool::parse_int(dpi_text, 1, 4800, &dpi)) return export_usage("--dpi must be a whole number from 1 to 4800");
  if (!parse_fraction(quality_text, &quality)) return export_usage("--quality must be a number from 0 to 1");
  if (!velotool::parse_int(preset_text, 0, 3, &preset)) return export_usage("--preset must be 0, 1, 2 or 3");
  if (headings_text != "on" && headings_text != "off") return export_usage("--headings must be on or off");

  // A file size limit must fail the write, not end the process: the old file is then kept.
  signal(SIGXFSZ, SIG_IGN);
  std::string bytes;
  if (!velotool::read_file(files[0], &bytes)) return 1;
  velo::Error error;
  const std::unique_ptr<velo::Document> doc = velo::Document::initWithData(bytes, password, &error);
  if (!doc) return export_refuse("cannot open " + files[0] + ": " + error.message);
  const std::int64_t count = std::int64_t(doc->pageCount());
  std::vector<std::int32_t> pages;
  if (ranged) {
    // The page count is 64 bits wide and the parser takes 32, so it is capped rather than allowed
    // to wrap.
    pages = velo::parse_page_ranges(range_text, std::int32_t(std::min<std::int64_t>(count, INT32_MAX)), nullptr);
    if (pages.empty()) return export_usage("--pages \"" + range_text + "\" names no page of the document");
  } else {
    for (std::int32_t p = 0; p < count; ++p) pages.push_back(p);
    if (pages.empty()) return export_refuse("the document has no page");
  }
  int status = 0;
  if (format == "docx") status = export_docx(*doc, pages, out, headings_text == "on");
  else if (format == "pdf") status = export_pdf(*doc, pages, !ranged, out, int(preset), password);
  else status = export_pictures(*doc, format, pages, out, dpi, quality);
  // Every file is written, synced and in place and the report printed: the process ends here
  // rather than taking the document and the process-wide caches apart, a few percent of a
  // one-page export.
  std::fflush(nullptr);
  // _Exit runs no destructors or exit handlers and need not flush streams, so the flush must stay
  // in front of it. Anything added to a destructor of `doc` will not run on this path.
  std::_Exit(status);
}

VELOTOOL_COMMAND("export", kExportUsage, run_export);

}  // namespace
