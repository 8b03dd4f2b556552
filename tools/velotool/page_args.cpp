#include "tools/velotool/page_args.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "tools/velotool/command.h"

namespace velotool {

bool parse_page_args(const std::vector<std::string>& args, PageArgs* out) {
  const auto files = positionals(args, {"--page", "--password"});
  std::string page_text;
  if (files.size() != 1 || !take_option(args, "--page", &page_text)) return false;
  const char* end = page_text.data() + page_text.size();
  const auto r = std::from_chars(page_text.data(), end, out->page);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out->file = files[0];
  take_option(args, "--password", &out->password);
  return true;
}

bool open_page(const PageArgs& args, pdfm::Doc* doc) {
  std::string bytes;
  if (!read_file(args.file, &bytes)) return false;
  pdfm::OpenResult opened;
  doc->open(&opened, std::move(bytes), args.password);
  if (!opened.ok) {
    std::fprintf(stderr, "velotool: cannot open %s: %s\n", args.file.c_str(), opened.message.c_str());
    return false;
  }
  std::string error;
  if (!doc->parse_page(args.page, &error)) {
    std::fprintf(stderr, "velotool: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace velotool
