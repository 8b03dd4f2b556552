// velotool watermarks: how many batch watermarks Remove Watermarks could take off the pages.
#include <cstdio>
#include <string>
#include <vector>

#include "edit/annotations/page_marks.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

// A page option from 1; absent gives `fallback`. False for text that is not a whole number.
bool page_option(const std::vector<std::string>& args, const char* flag, int32_t fallback, int32_t* out) {
  std::string text;
  *out = fallback;
  if (!take_option(args, flag, &text)) return true;
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    // The whole text must be consumed, so "3x" stops at used = 1 of 2 and is refused. The bounds
    // keep the cast to int32_t lossless. Zero and negative numbers pass here.
    if (used != text.size() || v < -2147483647LL || v > 2147483647LL) return false;
    *out = static_cast<int32_t>(v);
    return true;
  } catch (...) {
    // std::stoll throws on text without a number and on overflow; both count as a bad option.
    return false;
  }
}

int run_watermarks(const std::vector<std::string>& args) {
  // Options that take a value are listed so their values are not counted as files.
  const std::vector<std::string> files = positionals(args, {"--first", "--last", "--password", "--script"});
  pdfm::PageSelection sel;
  // Without the options the selection is first = 1, last = 0, passed on unchanged to the count.
  if (files.size() != 1 || !page_option(args, "--first", 1, &sel.first) ||
      !page_option(args, "--last", 0, &sel.last)) {
    std::fprintf(stderr, "usage: velotool watermarks FILE [--first A] [--last B] [--password P] [--script S.json]\n");
    return 2;
  }
  std::string password, script;
  take_option(args, "--password", &password);
  EditSession session;
  if (!open_session(session, files[0], password)) return 1;
  // The script runs before the count, so the count reflects its edits. Only result 2 ends the
  // command here.
  if (take_option(args, "--script", &script) && run_script(session, script, nullptr) == 2) return 2;
  std::printf("{\"count\":%d}\n", static_cast<int>(pdfm::count_watermarks(session.doc(), sel)));
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("watermarks",
                 "watermarks FILE [--first A] [--last B] [--password P] [--script S.json]: the removable batch "
                 "watermarks as {\"count\":N}",
                 run_watermarks);

}  // namespace velotool
