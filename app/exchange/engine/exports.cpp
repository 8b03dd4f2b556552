/*
 * Prepares, runs and reports exports of the open document as raster pages, Word files or PDFs, all
 * of them rendered or written through DocumentHost. Precondition functions return an empty string
 * when the export may go ahead and the refusal sentence otherwise. A scripted export is first
 * parsed by parse_export_spec into a request, which run_scripted_export carries out with the same
 * page writer, range and report functions defined here. Page indexes count from 0 inside the code
 * and from 1 in file names, messages and Word ranges. The Word export answers through a callback,
 * so docx_run_and_wait keeps the calling thread occupied until the result arrives, with a
 * replaceable waiting function as the shared state.
 */
#include "app/exchange/engine/exports.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/exchange/engine/text_format.h"
#include "convert/export_settings.h"
#include "foundation/atomic_file.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"

namespace veloui {

// -- Preconditions and names

std::string export_open_precondition(DocumentHost& host) {
  // An empty string means the export may start; otherwise the text is the reason to show.
  return host.has_document() ? std::string() : "This PDF document is not open, so there is nothing to export.";
}

std::string export_pages_precondition(DocumentHost& host) {
  // The document test comes before the page count, so a missing document gets its own sentence
  // instead of the "no pages" one.
  if (!host.has_document()) return "This PDF document could not be read when it was opened, so there is nothing to export.";
  if (host.page_count() <= 0) return "This PDF document has no pages, so there is nothing to export.";
  return {};
}

std::string default_export_name(DocumentHost& host) {
  const std::string name = host.display_name();
  if (name.empty()) return "Untitled";
  return strip_extension(name);
}

// -- Raster pages

const char* raster_export_title(RasterKind kind) {
  switch (kind) {
    case RasterKind::png: return tr("Export PNG");
    case RasterKind::tiff: return tr("Export TIFF");
    default: return tr("Export JPEG");
  }
}

const char* raster_extension(RasterKind kind) {
  switch (kind) {
    case RasterKind::png: return "png";
    case RasterKind::tiff: return "tiff";
    default: return "jpg";
  }
}

const char* raster_progress_title(RasterKind kind) {
  switch (kind) {
    case RasterKind::png: return "Exporting PNG pages…";
    case RasterKind::tiff: return "Exporting TIFF pages…";
    default: return "Exporting JPEG pages…";
  }
}

// JPEG stops at 300 dpi, the other kinds go up to 600. The lists are static, so the returned
// references stay valid.
const std::vector<int>& raster_resolutions(RasterKind kind) {
  static const std::vector<int> full = {72, 150, 300, 600};
  static const std::vector<int> jpeg = {72, 150, 300};
  return kind == RasterKind::jpeg ? jpeg : full;
}

const std::vector<int>& jpeg_qualities() {
  static const std::vector<int> list = {40, 50, 60, 75, 85, 90, 100};
  return list;
}

std::string raster_export_precondition(DocumentHost& host, RasterKind kind) {
  const bool jpeg = kind == RasterKind::jpeg;
  if (!host.has_document())
    return jpeg ? "JPEG export is available for PDF documents only."
                : "This PDF document is not open, so there is nothing to export.";
  if (host.page_count() <= 0)
    return jpeg ? "There is no artwork to export." : "This PDF document has no pages, so there is nothing to export.";
  return {};
}

// A document without pages gives an empty list for every choice, which also keeps the clamp below
// from working with an upper bound of -1.
std::vector<int> raster_pages_for_choice(int choice, const std::string& range, int current_page, int page_count) {
  std::vector<int> pages;
  if (page_count < 1) return pages;
  if (choice == 0) {
    // The current page is clamped into the document: index 12 of a 10-page document becomes 9, and
    // a negative index becomes 0.
    pages.push_back(std::max(0, std::min(current_page, page_count - 1)));
  } else if (choice == 2) {
    // The parsed pages are indexes from 0. The list may come back empty, which write_raster_pages
    // refuses.
    for (std::int32_t p : velo::parse_page_ranges(range, page_count, nullptr)) pages.push_back(p);
  } else {
    for (int i = 0; i < page_count; ++i) pages.push_back(i);
  }
  return pages;
}

namespace {

// Page number p + 1 with zeros in front up to the digits of the page count.
std::string padded_page_number(int page, int page_count) {
  // Widened before adding 1, so the largest int does not overflow.
  std::string number = int_text(std::int64_t(page) + 1);
  // The width is that of the highest page number, which makes the files sort in page order by
  // name. Index 6 of 120 pages gives "007"; of 9 pages it gives "7".
  const std::size_t width = int_text(std::max(page_count, 1)).size();
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return number;
}

}  // namespace

// Index 6 of a 120-page document with the base "report" gives "report-p007.png". The raster writer
// and the destination text rely on the same padding.
std::string raster_page_file_name(RasterKind kind, const std::string& base, int page, int page_count) {
  return base + "-p" + padded_page_number(page, page_count) + "." + raster_extension(kind);
}

// The JPEG text shows the naming pattern and does not depend on n. For PNG and TIFF, n decides
// between one page and a set; 12 of 12 pages read "-p01.png … -p12.png".
std::string raster_destination_text(RasterKind kind, int n, const std::string& base, int page_count) {
  if (kind == RasterKind::jpeg)
    return fill_format(tr("Export pages as JPEG files (%s-p%s.jpg, %s-p%s.jpg, …) into the chosen folder"),
                       {base, padded_page_number(0, page_count), base, padded_page_number(1, page_count)});
  if (n > 1) {
    if (kind == RasterKind::png)
      return tr_count("Export the %d page as a PNG file (%s-p%s.png … %s-p%d.png) into the chosen folder",
                      "Export the %d pages as PNG files (%s-p%s.png … %s-p%d.png) into the chosen folder", n,
                      {base, padded_page_number(0, page_count), base, int_text(n)});
    return tr_count("Export the %d page as a TIFF file (%s-p%s.tiff … %s-p%d.tiff) into the chosen folder",
                    "Export the %d pages as TIFF files (%s-p%s.tiff … %s-p%d.tiff) into the chosen folder", n,
                    {base, padded_page_number(0, page_count), base, int_text(n)});
  }
  return tr(kind == RasterKind::png ? "Export a PNG of the page" : "Export a TIFF of the page");
}

std::string raster_written_text(int files, const std::string& folder, const std::string& first_name,
                                const std::string& last_name) {
  // A single file is named directly; the folder with its first and last name is only used from two
  // files up.
  if (files <= 1) return fill_format(tr("The page was exported to “%s”."), {join_path(folder, first_name)});
  return tr_count("%d page was exported into “%s”, from %s to %s.", "%d pages were exported into “%s”, from %s to %s.",
                  files, {folder, first_name, last_name});
}

std::string join_path(const std::string& folder, const std::string& name) {
  // No folder means the name is used as a relative path, without a leading slash that would point
  // it at the root.
  if (folder.empty()) return name;
  const char last = folder.back();
  // A folder already ending in either kind of slash gets no second one.
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}

// An empty path is refused here with the same general sentence that is handed to the writer as its
// fallback message.
bool write_export_file(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string otherwise = fill_format(tr("Could not write “%s”."), {path});
  if (path.empty()) {
    if (error) *error = otherwise;
    return false;
  }
  return velo::write_file_or_say(path, bytes, otherwise, error);
}

// Renders and writes one page at a time and stops at the first failure. Files written before it
// stay on disk, and written tells how many there are. A non-empty file is taken as the whole path
// for whichever page is being written, so it belongs with a list of one page; otherwise names are
// built from folder and base_name.
bool write_raster_pages(DocumentHost& host, RasterKind kind, const std::vector<int>& pages, int dpi, double quality,
                        const std::string& folder, const std::string& base_name, const std::string& file,
                        const RasterProgress& progress, int* written, std::string* error) {
  // Reset before the first return, so a caller never reads a count from an earlier run.
  if (written) *written = 0;
  if (pages.empty()) {
    if (error) *error = "This PDF document has no pages, so there is nothing to export.";
    return false;
  }
  int count = 0;
  for (int p : pages) {
    std::string bytes;
    switch (kind) {
      case RasterKind::png: bytes = host.render_page_png(p, double(dpi)); break;
      case RasterKind::jpeg: bytes = host.render_page_jpeg(p, double(dpi), quality); break;
      case RasterKind::tiff: {
        // The TIFF call takes a list of pages and returns a list of images. Exactly one is
        // expected for one page; any other number leaves bytes empty and is reported as a failed
        // render below.
        std::vector<std::string> images = host.render_pages_tiff({p}, double(dpi));
        if (images.size() == 1) bytes = std::move(images[0]);
        break;
      }
    }
    // Empty bytes are the failure signal shared by the three formats.
    if (bytes.empty()) {
      if (error) *error = fill_format(tr("Could not render page %d of the document."), {int_text(std::int64_t(p) + 1)});
      return false;
    }
    // Names are built whole: a name the file system refuses fails as a write, never as a
    // shortened name that could stand for another page's file.
    const std::string target =
        !file.empty() ? file : join_path(folder, raster_page_file_name(kind, base_name, p, host.page_count()));
    if (!write_export_file(target, bytes, error)) return false;
    // Counted only after the file was written, so progress and written never include the page that
    // failed.
    ++count;
    if (written) *written = count;
    if (progress) progress(count, int(pages.size()));
  }
  return true;
}

// -- Progress record and the Word export

DocxRange docx_range(bool all_pages, int from, int to, int document_pages) {
  // Treated as at least one page, so the clamps below always have a valid range.
  const int n = std::max(document_pages, 1);
  if (all_pages) return {1, n};
  // Both ends are held to the document. With 10 pages, from 0 to 25 gives 1 to 10, from 4 with to
  // 0 gives 4 to 10, and from 5 to 3 gives 5 to 5, because the end is raised to the first page.
  const int first = std::max(1, std::min(from, n));
  const int end = std::min(to > 0 ? to : n, n);
  return {first, std::max(first, end)};
}

bool start_docx_export(DocumentHost& host, const std::string& path, DocxRange range, bool detect_headings,
                       DocumentHost::DocxProgress progress, DocumentHost::DocxDone on_result) {
  return host.export_docx(path, range.first, range.last, detect_headings, std::move(progress), std::move(on_result));
}

namespace {

// One waiting function for the process, set through set_nested_wait and read by docx_run_and_wait.
NestedWait& nested_wait() {
  static NestedWait wait;
  return wait;
}

}  // namespace

// Setting an empty function brings back the plain sleeping loop in docx_run_and_wait.
void set_nested_wait(NestedWait wait) { nested_wait() = std::move(wait); }

// Starts the export and waits until its callback has delivered the result. Returns true only if
// the export started, answered and succeeded; out is filled in the other cases too.
bool docx_run_and_wait(const std::string& path, DocxRange range, bool detect_headings, DocumentHost::DocxResult* out) {
  // Held by shared pointer because the callback keeps its own reference. If the installed waiting
  // function returns early, a late result still writes to live memory after this call has ended.
  struct Shared {
    DocumentHost::DocxResult result;
    bool arrived = false;
  };
  auto shared = std::make_shared<Shared>();
  DocumentHost* host = document_host();
  const bool started = host && start_docx_export(*host, path, range, detect_headings, [](int, int) {},
                                                 [shared](const DocumentHost::DocxResult& r) {
                                                   shared->result = r;
                                                   shared->arrived = true;
                                                 });
  // The callback may already have run inside the start call, and then there is nothing to wait
  // for.
  if (started && !shared->arrived) {
    // Each round drains the queue first, so a result already posted ends the wait at once.
    const auto done = [shared] {
      // Work posted to the main thread has to be run from here, since the caller is blocked in
      // this wait.
      main_thread_queue().drain();
      return shared->arrived;
    };
    if (nested_wait()) {
      // The installed function gets the test and is expected to call it repeatedly; it may also
      // return before the test is true.
      nested_wait()(done);
    } else {
      while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last drain picks up a result posted just as the waiting function gave up.
    main_thread_queue().drain();
  }
  // An export that never started yields a default result, and a wait that ended early yields the
  // untouched one in shared. The arrived test below keeps both from counting as success.
  DocumentHost::DocxResult result = started ? shared->result : DocumentHost::DocxResult{};
  if (out) *out = result;
  return started && shared->arrived && result.ok;
}

// The singular is used for exactly 1, so 0 reads "0 pages". The words come from the caller and
// only the number is formatted here.
std::string count_phrase(std::int64_t n, const std::string& singular, const std::string& plural) {
  return format_count(n) + " " + (n == 1 ? singular : plural);
}

std::string format_count(std::int64_t n) {
  // Negating the smallest 64-bit value directly would overflow. Adding 1 before the negation and 1
  // again as unsigned gives its magnitude of 2 to the power 63.
  const std::uint64_t magnitude = n < 0 ? std::uint64_t(-(n + 1)) + 1 : std::uint64_t(n);
  const std::string digits = std::to_string(magnitude);
  std::string separator = ",";
  // One byte of value 3: groups of three throughout, used with the comma unless the user's locale
  // supplies both parts.
  std::string grouping = "\3";
  // A separate locale object is read from the environment, so the process locale stays unchanged.
  if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", locale_t(0))) {
    const char* sep = nl_langinfo_l(THOUSEP, loc);
    const char* groups = nl_langinfo_l(GROUPING, loc);
    // Separator and grouping are taken together or not at all. A locale without grouping, such as
    // C, therefore still shows 1234567 as 1,234,567.
    if (sep && *sep && groups && *groups > 0 && *groups != CHAR_MAX) {
      separator = sep;
      grouping = groups;
    }
    // Both strings were copied above, since the pointers belong to the locale object and end with
    // it.
    freelocale(loc);
  }
  // POSIX grouping: each byte a group size from the right, the last one repeating, CHAR_MAX or
  // a non-positive size ending the grouping.
  std::string out;
  std::size_t left = digits.size();
  std::size_t gi = 0;
  // Groups are cut from the right. 1234567 with groups of three gives "567", "234" and "1"; with a
  // group of three and then twos it gives "567", "34" and "12".
  int size = grouping[0];
  std::vector<std::string> parts;
  while (left > 0) {
    // A group as large as what is left also ends the loop, so 123 stays "123" with no separator in
    // front, and the subtraction below cannot go under zero.
    if (size <= 0 || size == CHAR_MAX || std::size_t(size) >= left) {
      parts.push_back(digits.substr(0, left));
      break;
    }
    parts.push_back(digits.substr(left - std::size_t(size), std::size_t(size)));
    left -= std::size_t(size);
    // Advances only while another size is given, so the last one repeats.
    if (gi + 1 < grouping.size()) size = grouping[++gi];
  }
  // The parts were collected from right to left and are put together in reverse.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += separator;
    out += *it;
  }
  return n < 0 ? "-" + out : out;
}

namespace {

// A count in the user's digit grouping inside its counted message's form.
std::string counted(std::int64_t n, const char* form) { return fill_format(form, {format_count(n)}); }

}  // namespace

// Turns a Word export result into a title and a body for the user. A failure carries the error
// alone; a success lists the counts and then what was left out.
DocxReport docx_report(const DocumentHost::DocxResult& r) {
  DocxReport report;
  if (!r.ok) {
    report.title = tr("The Word file was not written");
    // A result without an error text, such as the default one of an export that never started,
    // gets a general reason.
    report.body = r.error.empty() ? std::string(tr("the model refused the export")) : r.error;
    report.failed = true;
    return report;
  }
  report.title = tr("Exported to Word");
  // tr_plural picks the form by the number and counted then fills in the grouped digits, so 1 page
  // and 1,200 words each get their own wording.
  std::string body = fill_format(tr("%s, %s, %s."),
                                 {counted(r.pages, tr_plural("%s page", "%s pages", r.pages)),
                                  counted(r.paragraphs, tr_plural("%s paragraph", "%s paragraphs", r.paragraphs)),
                                  counted(r.words, tr_plural("%s word", "%s words", r.words))});
  if (r.headings > 0)
    body = fill_format(tr("%s %s"), {body, counted(r.headings, tr_plural("%s paragraph was written as a heading.",
                                                                       "%s paragraphs were written as headings.",
                                                                       r.headings))});
  std::vector<std::string> items;
  if (r.images_not_exported > 0)
    items.push_back(counted(r.images_not_exported,
                            tr_plural("%s image not exported", "%s images not exported", r.images_not_exported)));
  if (r.empty_pages > 0)
    items.push_back(counted(r.empty_pages, tr_plural("%s page has no text and came out empty",
                                                     "%s pages have no text and came out empty", r.empty_pages)));
  if (r.missing_glyphs > 0)
    items.push_back(counted(r.missing_glyphs, tr_plural("%s glyph the file gives no character for were left out",
                                                        "%s glyphs the file gives no character for were left out",
                                                        r.missing_glyphs)));
  // Added unconditionally, so items is never empty and front() below is valid.
  items.push_back(tr("tables and lists are written as plain paragraphs"));
  std::string list = items.front();
  // Joined pair by pair through a translated pattern, which lets a language choose its own
  // separator. Three items become "a; b" and then "a; b; c".
  for (std::size_t i = 1; i < items.size(); ++i) list = fill_format(tr("%s; %s"), {list, items[i]});
  body += "\n\n" + fill_format(tr("Not exported: %s."), {list});
  report.body = std::move(body);
  return report;
}

// -- Size texts

std::string format_size_change(std::int64_t before, std::int64_t after) {
  // Positive when the file shrank: 2000000 to 500000 bytes gives 75.0. A size of 0 before gives 0
  // instead of a division by zero.
  const double pct = before > 0 ? double(before - after) * 100.0 / double(before) : 0.0;
  // The sign shows the change in size, the opposite of pct: 75.0 is printed with a minus, and
  // growth from 1000 to 1250 as +25.0%.
  return format_byte_size(before) + " → " + format_byte_size(after) + "  (" + (pct >= 0 ? "−" : "+") +
         fixed_text(std::fabs(pct), 1) + "%)";
}

std::string exact_size_text(const DocumentHost::ImageStats& s) {
  std::string text = tr("Exact size — this is the assembled file, not an estimate.");
  // The image sentence is added only when there are statistics and at least one image was seen, so
  // it never reads "0 of 0".
  if (s.present && s.images_seen > 0)
    text += "  " + images_reencoded_text(s);
  return text;
}

std::string images_reencoded_text(const DocumentHost::ImageStats& s) {
  return fill_format(tr_plural("%d of %d image re-encoded (%s → %s); %d left untouched.",
                               "%d of %d images re-encoded (%s → %s); %d left untouched.", s.images_seen),
                     {int_text(s.images_recompressed), int_text(s.images_seen), format_byte_size(s.image_bytes_before),
                      format_byte_size(s.image_bytes_after), int_text(s.images_skipped)});
}

// A finished comparison is described with its numbers, a skipped one with its note, and with
// neither the text is empty.
std::string visual_check_text(const DocumentHost::ExportMeasurement& m) {
  if (m.compared)
    return fill_format(tr("Page %d, before and after: MAD %.3f, %.2f%% of pixels visibly changed. MAD 0.000 is "
                          "pixel-identical — compare presets on this page."),
                       {int_text(std::int64_t(m.page) + 1), fixed_text(m.mean_difference, 3),
                        fixed_text(m.changed_share * 100, 2)});
  if (!m.note.empty()) return fill_format(tr("No comparison for page %d: %s"), {int_text(std::int64_t(m.page) + 1), m.note});
  return {};
}

const std::vector<double>& export_dpi_choices() {
  static const std::vector<double> list = {72, 96, 150, 200, 300, 600};
  return list;
}

const std::vector<double>& export_quality_choices() {
  static const std::vector<double> list = {0.4, 0.5, 0.6, 0.75, 0.9, 1.0};
  return list;
}

// Finds the position of a stored value in a choice list such as the dpi or quality one. The small
// tolerance absorbs rounding in a computed value; the first match wins, and fallback is returned
// unchanged when there is none.
int index_of_value(const std::vector<double>& list, double value, int fallback) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (std::fabs(list[i] - value) <= 1e-9) return int(i);
  return fallback;
}

// Reduces settings to one text that can be compared. A preset known to compression_preset supplies
// its own values and the custom fields are ignored; otherwise those fields are brought into range
// first.
std::string export_settings_text(const DocumentHost::ExportSettings& s) {
  velo::CompressionSettings resolved;
  if (!velo::compression_preset(s.preset, &resolved)) {
    resolved.recompress_images = s.downsample_images;
    resolved.dpi = std::max(0.0, s.target_dpi);
    // Held to 0 to 1: 1.2 becomes 1, and zero or less becomes 0.
    resolved.quality = s.jpeg_quality > 0 ? std::min(s.jpeg_quality, 1.0) : 0.0;
  }
  return velo::compression_settings_string(resolved);
}

// Tells whether an earlier measurement still describes the current settings. Comparing the
// resolved text means that editing a custom field has no effect while a known preset is chosen.
bool measurement_matches_settings(bool measured, const std::string& measured_settings,
                                  const DocumentHost::ExportSettings& settings) {
  if (!measured || measured_settings.empty()) return false;
  return export_settings_text(settings) == measured_settings;
}

// -- The scripted export

namespace {

// Returns false so that a parser can store the reason and leave in one statement.
bool export_refuse(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Accepts a name or a single digit from 0 to 4, ignoring case: "Web" and "2" both give 2. Anything
// else, such as "5" or "22", returns false and leaves out as it was.
bool parse_preset(const std::string& text, int* out) {
  const std::string w = lower_ascii(trim_control_bytes(text));
  int v = -1;
  if (w == "max" || w == "maximum") v = 0;
  else if (w == "print") v = 1;
  else if (w == "web") v = 2;
  else if (w == "smallest") v = 3;
  else if (w == "custom") v = 4;
  else if (w.size() == 1 && w[0] >= '0' && w[0] <= '4') v = w[0] - '0';
  if (v < 0) return false;
  if (out) *out = v;
  return true;
}

bool parse_yes_no(const std::string& text, bool* out) {
  const std::string w = lower_ascii(trim_control_bytes(text));
  if (w == "1" || w == "true" || w == "yes" || w == "on") {
    if (out) *out = true;
    return true;
  }
  if (w == "0" || w == "false" || w == "no" || w == "off") {
    if (out) *out = false;
    return true;
  }
  // An unknown word is neither yes nor no, and out keeps its value.
  return false;
}

bool parse_number(const std::string& text, double* out) {
  const std::string t = trim_control_bytes(text);
  if (t.empty()) return false;
  // The conversion of the C locale, whatever the window layer set: "150dpi" reads 150.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  char* end = nullptr;
  const double v = c_locale ? strtod_l(t.c_str(), &end, c_locale) : std::strtod(t.c_str(), &end);
  // No character was converted, so the text does not begin with a number. Text after a number is
  // ignored.
  if (end == t.c_str()) return false;
  if (out) *out = v;
  return true;
}

// Splits the value at semicolons and reads the fields by the kind named first. On any refusal out
// keeps its old content, since the work is done on a copy.
bool parse_export_spec(const std::string& value, ScriptedExport* out, std::string* error) {
  if (!out) return false;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    // "pdf;web;out.pdf" gives three fields. Empty fields are kept so that the later ones hold
    // their positions, and fields beyond those a kind uses are not read.
    const std::size_t end = value.find(';', start);
    fields.push_back(trim_control_bytes(std::string_view(value).substr(start, end == std::string::npos ? std::string::npos
                                                                                                  : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The loop stores at least one field even for an empty value, so fields[0] exists.
  if (fields[0].empty()) return export_refuse(error, tr("VELO_EXPORT is empty"));
  const std::string kind = lower_ascii(fields[0]);
  // Starts from the caller's record, so members the chosen kind does not mention keep the values
  // they came with.
  ScriptedExport r = *out;
  if (kind == "pdf") {
    if (fields.size() < 3) return export_refuse(error, tr("VELO_EXPORT pdf wants «pdf;preset;out»"));
    r.kind = 0;
    if (!parse_preset(fields[1], &r.preset))
      return export_refuse(error, fill_format(tr("VELO_EXPORT pdf: «%s» is not a preset (0-4, max, print, web, smallest, custom)"),
                                              {fields[1]}));
    r.destination = fields[2];
    if (r.destination.empty()) return export_refuse(error, tr("VELO_EXPORT pdf: the destination is empty"));
  } else if (kind == "docx") {
    if (fields.size() < 4) return export_refuse(error, tr("VELO_EXPORT docx wants «docx;range;headings;out»"));
    r.kind = 4;
    // An empty range means all pages, which run_scripted_export recognises by this word.
    r.range = fields[1].empty() ? "all" : fields[1];
    if (!parse_yes_no(fields[2], &r.detect_headings))
      return export_refuse(error, fill_format(tr("VELO_EXPORT docx: «%s» is not a yes/no"), {fields[2]}));
    r.destination = fields[3];
    if (r.destination.empty()) return export_refuse(error, tr("VELO_EXPORT docx: the destination is empty"));
  } else if (kind == "png" || kind == "tiff" || kind == "jpeg") {
    const bool jpeg = kind == "jpeg";
    // JPEG has a quality field before the destination, so it needs five fields where PNG and TIFF
    // need four.
    if (fields.size() < (jpeg ? 5u : 4u))
      return export_refuse(error, jpeg ? std::string(tr("VELO_EXPORT jpeg wants «jpeg;range;dpi;quality;outdir»"))
                                       : fill_format(tr("VELO_EXPORT %s wants «%s;range;dpi;outdir»"), {kind, kind}));
    // The kind numbers are 0 for PDF, 1 PNG, 2 JPEG, 3 TIFF and 4 Word; run_scripted_export
    // branches on the same values.
    r.kind = kind == "png" ? 1 : jpeg ? 2 : 3;
    r.range = fields[1].empty() ? "all" : fields[1];
    double dpi = 0;
    // Written as a negated comparison so that "nan", which strtod accepts, is refused along with
    // zero and negative numbers.
    if (!parse_number(fields[2], &dpi) || !(dpi > 0))
      return export_refuse(error, fill_format(tr("VELO_EXPORT %s: «%s» is not a dpi"), {kind, fields[2]}));
    r.resolution = dpi;
    if (jpeg) {
      double q = 0;
      if (!parse_number(fields[3], &q))
        return export_refuse(error, fill_format(tr("VELO_EXPORT jpeg: «%s» is not a quality"), {fields[3]}));
      // Values above 1 are read as percent and the rest as a fraction: 85 and 0.85 both give 0.85,
      // 250 gives 1, and exactly 1 means full quality.
      r.jpeg_quality = q > 1 ? std::min(q / 100, 1.0) : std::max(q, 0.0);
    }
    r.destination = fields[jpeg ? 4 : 3];
    if (r.destination.empty())
      return export_refuse(error, fill_format(tr("VELO_EXPORT %s: the destination is empty"), {kind}));
  } else {
    return export_refuse(error,
                         fill_format(tr("VELO_EXPORT: «%s» is not one of pdf, png, tiff, jpeg, docx"), {kind}));
  }
  *out = std::move(r);
  return true;
}

// Carries out one parsed request on the open document and prints one report for it, through print
// when given and otherwise to standard output. The return value tells whether the export
// succeeded.
bool run_scripted_export(const ScriptedExport& request, const std::function<void(const std::string&)>& print) {
  const auto emit = [&print](const std::string& line) {
    if (print) {
      print(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stdout);
      // Flushed at once, so a reader on a pipe sees the line without waiting for the buffer to
      // fill.
      std::fflush(stdout);
    }
  };
  DocumentHost* host = document_host();
  if (!host || !host->has_document() || host->page_count() <= 0) {
    emit(tr("VELO_EXPORT: no document with pages\n"));
    return false;
  }
  const int page_count = host->page_count();
  if (request.kind == 0) {
    DocumentHost::ExportSettings settings;
    settings.preset = request.preset;
    // The PDF spec has no fields for dpi or quality, so these fixed values accompany whichever
    // preset was named, including custom.
    settings.downsample_images = true;
    settings.target_dpi = 150;
    settings.jpeg_quality = 0.75;
    DocumentHost::AssembleOutcome outcome;
    const bool ok = host->export_to(request.destination, settings, &outcome);
    emit(fill_format(tr("VELO_EXPORT pdf: %s preset=%d %s\n"),
                     {ok ? "ok" : "FAILED", int_text(request.preset), ok ? outcome.settings_text : outcome.message}));
    return ok;
  }
  if (request.kind == 4) {
    DocxRange range{1, page_count};
    if (!(request.range == "all" || request.range.empty())) {
      const std::vector<std::int32_t> pages = velo::parse_page_ranges(request.range, page_count, nullptr);
      if (pages.empty()) {
        emit(tr("VELO_EXPORT docx: bad range\n"));
        return false;
      }
      // The Word export takes one continuous span, so only the first and last parsed page count.
      // Indexes 1, 2, 3 and 8 become pages 2 to 9.
      range = docx_range(false, pages.front() + 1, pages.back() + 1, page_count);
    }
    DocumentHost::DocxResult result;
    // The return value is not needed: result is filled even when the export could not start, and
    // its ok decides below.
    docx_run_and_wait(request.destination, range, request.detect_headings, &result);
    const DocxReport report = docx_report(result);
    emit(fill_format(tr("VELO_EXPORT docx: %s\n%s\n"), {report.title, report.body}));
    return result.ok;
  }
  const RasterKind kind = request.kind == 1 ? RasterKind::png : request.kind == 3 ? RasterKind::tiff : RasterKind::jpeg;
  std::vector<int> pages;
  if (request.range == "all" || request.range.empty()) {
    for (int i = 0; i < page_count; ++i) pages.push_back(i);
  } else {
    for (std::int32_t p : velo::parse_page_ranges(request.range, page_count, nullptr)) pages.push_back(p);
  }
  if (pages.empty()) {
    emit(fill_format(tr("VELO_EXPORT %s: bad range\n"), {raster_extension(kind)}));
    return false;
  }
  // The fraction is dropped, so 150.9 becomes 150. Converting a double beyond the int range is
  // undefined, so larger values stop at INT_MAX.
  const double cut = std::trunc(request.resolution);
  const int dpi = cut >= double(INT_MAX) ? INT_MAX : int(cut);
  int written = 0;
  std::string error;
  // The empty file name makes the writer build one name per page inside the destination folder,
  // and the empty progress function is skipped.
  const bool ok = write_raster_pages(*host, kind, pages, dpi, request.jpeg_quality, request.destination,
                                     default_export_name(*host), std::string(), {}, &written, &error);
  // The count is printed on failure as well, because pages written before the error remain in the
  // folder.
  emit(fill_format(tr("VELO_EXPORT %s: %s %d file(s)%s%s\n"),
                   {raster_extension(kind), ok ? "ok" : "FAILED", int_text(written), ok ? "" : " — ", ok ? "" : error}));
  return ok;
}

}  // namespace veloui
