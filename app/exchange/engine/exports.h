// What every export shares without a window: the preconditions and the suggested name, the page
// writer of the raster exports, the Word export's range, wait and report, the size texts of the
// compressed export, and the scripted export (VELO_EXPORT) with its parser and runner.
//
// User-interface thread; the document host does the work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/document_host.h"

namespace veloui {

// -- Preconditions and names

// "This PDF document is not open, so there is nothing to export." or empty.
std::string export_open_precondition(DocumentHost& host);
// The unreadable-document or no-pages sentence, or empty.
std::string export_pages_precondition(DocumentHost& host);
// The display name without its extension; "Untitled" when it is empty.
std::string default_export_name(DocumentHost& host);

// -- Raster pages

enum class RasterKind : int { png = 0, tiff = 1, jpeg = 2 };

struct RasterJob {
  bool accepted = false;
  std::vector<int> pages;
  int dpi = 150;
  double quality = 0.85;
  std::string path;
  std::string base_name;
  bool to_folder = false;
};

const char* raster_export_title(RasterKind kind);     // "Export PNG", "Export TIFF", "Export JPEG"
const char* raster_extension(RasterKind kind);        // "png", "tiff", "jpg"
const char* raster_progress_title(RasterKind kind);   // "Exporting PNG pages…" ...
const std::vector<int>& raster_resolutions(RasterKind kind);
const std::vector<int>& jpeg_qualities();
std::string raster_export_precondition(DocumentHost& host, RasterKind kind);
// 0 the current page, 2 the range text (velo::parse_page_ranges), anything else every page.
std::vector<int> raster_pages_for_choice(int choice, const std::string& range, int current_page, int page_count);
// The chooser's title and the progress sheet's text for `pages` pages of a document of
// `page_count` pages, its file names written as raster_page_file_name makes them.
std::string raster_destination_text(RasterKind kind, int pages, const std::string& base_name, int page_count);
// "<base>-p<N>.<ext>" for the zero-based page, N padded with zeros to the digits of the document's
// page count, so that a folder lists the files in page order (Report-p01.png ... Report-p13.png).
std::string raster_page_file_name(RasterKind kind, const std::string& base_name, int page, int page_count);
// What an export wrote, told when it ends: the one file's path, or the count, the folder and the
// first and last file names.
std::string raster_written_text(int files, const std::string& folder, const std::string& first_name,
                                const std::string& last_name);
// An empty folder gives the name; a folder ending in "/" gets the name appended; else "/" and it.
std::string join_path(const std::string& folder, const std::string& name);
// Atomic replacement (a new file with a random name beside the target, renamed over it): a
// failure leaves the old file as it was and nothing beside it, and puts the writer's refusal, or
// that the file could not be written, into *error (when given).
bool write_export_file(const std::string& path, const std::string& bytes, std::string* error = nullptr);

using RasterProgress = std::function<void(int done, int total)>;
// Renders and writes the pages, one file each (raster_page_file_name in `folder`, or `file` when
// that is not empty). Stops at the first failure, keeping the files already written.
bool write_raster_pages(DocumentHost& host, RasterKind kind, const std::vector<int>& pages, int dpi, double quality,
                        const std::string& folder, const std::string& base_name, const std::string& file,
                        const RasterProgress& progress, int* written, std::string* error);

// -- Progress record and the Word export

struct ProgressLive {
  std::int32_t pages_total = 1;
  std::int32_t pages_done = 0;
  bool cancelled = false;
};

struct DocxRange {
  std::int32_t first = 1;
  std::int32_t last = 1;
};

DocxRange docx_range(bool all_pages, int from, int to, int document_pages);
// Hands both callbacks to the host's export_docx; false (neither ever called) when it refuses.
bool start_docx_export(DocumentHost& host, const std::string& path, DocxRange range, bool detect_headings,
                       DocumentHost::DocxProgress progress, DocumentHost::DocxDone on_result);

// How the Word export's wait lets the program run: a nested loop that returns when `done`
// answers true (the window layer's). Without one the main-thread queue is drained with short
// sleeps between rounds.
using NestedWait = std::function<void(const std::function<bool()>& done)>;
void set_nested_wait(NestedWait wait);
// One Word export to completion; true only when it started, its result arrived and it wrote the
// file. `out` (may be null) receives the result, or an empty one.
bool docx_run_and_wait(const std::string& path, DocxRange range, bool detect_headings, DocumentHost::DocxResult* out);

struct DocxReport {
  std::string title;
  std::string body;
  bool failed = false;
};

DocxReport docx_report(const DocumentHost::DocxResult& result);
// n with the digit grouping of the user's LC_NUMERIC (read with newlocale, never the process
// locale); "," every three digits when that locale says nothing.
std::string format_count(std::int64_t n);
std::string count_phrase(std::int64_t n, const std::string& singular, const std::string& plural);

// -- Size texts of the compressed export (each size by veloui::format_byte_size)

std::string format_size_change(std::int64_t before, std::int64_t after);
std::string exact_size_text(const DocumentHost::ImageStats& stats);
// "%d of %d images re-encoded (%s → %s); %d left untouched." counted by the images seen, with the
// re-encoded, seen and untouched counts and the sizes before and after.
std::string images_reencoded_text(const DocumentHost::ImageStats& stats);
std::string visual_check_text(const DocumentHost::ExportMeasurement& measurement);
const std::vector<double>& export_dpi_choices();
const std::vector<double>& export_quality_choices();
int index_of_value(const std::vector<double>& list, double value, int fallback);
// Presets 0..3 take their table values, the custom one its clamped own; compared by settings text.
bool measurement_matches_settings(bool measured, const std::string& measured_settings,
                                  const DocumentHost::ExportSettings& settings);
std::string export_settings_text(const DocumentHost::ExportSettings& settings);

// -- The scripted export

struct ScriptedExport {
  int kind = 0;  // 0 pdf, 1 png, 2 jpeg, 3 tiff, 4 docx
  int preset = 2;
  std::string range;
  double resolution = 150;
  double jpeg_quality = 0.85;
  bool detect_headings = true;
  std::string destination;
};

bool parse_preset(const std::string& text, int* out);
bool parse_yes_no(const std::string& text, bool* out);
bool parse_number(const std::string& text, double* out);
bool parse_export_spec(const std::string& value, ScriptedExport* out, std::string* error);
// Runs the export on the current host's document and prints its lines to standard output
// (`print`, when given, receives them instead).
bool run_scripted_export(const ScriptedExport& request, const std::function<void(const std::string&)>& print = {});

}  // namespace veloui
