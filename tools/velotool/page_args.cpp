/*
 * Takes a page from the command line to parsed content in two stages. parse_page_args checks the
 * words without touching the file; open_page then reads and opens it, maps the shown number to a
 * page record and parses that record. PageArgs carries the values between them, so it must be
 * filled in before open_page runs.
 */
#include "tools/velotool/page_args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/velotool/command.h"

namespace velotool {

bool parse_page_args(const std::vector<std::string>& args, PageArgs* out) {
  const auto files = positionals(args, {"--page", "--password"});
  std::string page_text;
  if (files.size() != 1 || !take_option(args, "--page", &page_text)) return false;
  const char* end = page_text.data() + page_text.size();
  const auto r = std::from_chars(page_text.data(), end, out->shown);
  if (r.ec != std::errc() || r.ptr != end || out->shown < 1) return false;
  out->file = files[0];
  take_option(args, "--password", &out->password);
  return true;
}

int record_of_page(const pdfm::Doc& doc, int64_t page) {
  if (page < 1) return -1;
  int64_t shown = 0;
  for (int32_t i : doc.model.page_order) {
    // Skipped entries do not count as places: with the order 0, 1, 2 and record 1 a tombstone,
    // page 2 is record 2.
    if (i < 0 || static_cast<size_t>(i) >= doc.model.pages.size() || doc.model.pages[i].tombstone) continue;
    if (++shown == page) return i;
  }
  return -1;
}

bool open_page(PageArgs& args, pdfm::Doc* doc) {
  velo::FileBytes bytes;
  if (!read_document_file(args.file, &bytes)) return false;
  pdfm::OpenResult opened;
  doc->open(&opened, std::move(bytes), args.password);
  if (!opened.ok) {
    std::fprintf(stderr, "velotool: cannot open %s: %s\n", args.file.c_str(), opened.message.c_str());
    return false;
  }
  args.page = record_of_page(*doc, args.shown);
  if (args.page < 0) {
    std::fprintf(stderr, "velotool: %s has no page %d\n", args.file.c_str(), args.shown);
    return false;
  }
  std::string error;
  if (!doc->parse_page(args.page, &error)) {
    std::fprintf(stderr, "velotool: %s\n", error.c_str());
    return false;
  }
  return true;
}

int pixels_at_dpi(double points, double dpi) {
  // The 1e-6 absorbs rounding noise: 612 points at 96 dpi are 816 pixels, and a product a hair
  // above that must not become 817.
  const double pixels = std::ceil(points * (dpi / 72.0) - 1e-6);
  // Written as a negation so that NaN gives 1 too.
  if (!(pixels >= 1)) return 1;
  return pixels < double(1 << 20) ? static_cast<int>(pixels) : 1 << 20;
}

}  // namespace velotool
