// Pages: page_add, page_delete, page_duplicate, page_move, page_rotate, extract_pages,
// apply_watermark and remove_watermarks.
#include <string>
#include <vector>

#include "services/mcp/files.h"
#include "services/mcp/tool_families.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

// Exactly one of the two outputs is filled: `pages` on true, `refusal` on false, the latter
// carrying the text that arg_page_list left in `error`. Callers therefore return `refusal`
// unchanged as soon as this answers false.
bool read_pages(RunnerHost& host, const ToolArgs& args, std::vector<int>* pages, ToolOutcome* refusal) {
  std::string error;
  if (arg_page_list(args, host, "pages", pages, &error)) return true;
  *refusal = tool_error(error);
  return false;
}

// The count is asked of the host at the moment of the call, so a tool must call this after its
// change, or the reply would state the old number. The leading space lets the text follow a
// finished sentence.
std::string pages_now_text(RunnerHost& host) {
  return " Document now has " + std::to_string(host.page_count()) + " page(s).";
}

// The page range of the watermark tools: 1-based, `to` defaulting to the last page.
void read_marks_range(RunnerHost& host, const ToolArgs& args, std::int32_t* from, std::int32_t* to,
                      std::int32_t* parity) {
  *from = arg_int_or(args, "from", 1);
  *to = arg_int_or(args, "to", host.page_count());
  *parity = arg_int_or(args, "parity", 0);
}

}  // namespace

ToolOutcome tool_page_add(ToolContext& context, const ToolArgs& args) {
  // Page indexes are 0-based, so the default is the last page and the new page goes to the end:
  // with 3 pages, `after` is 2.
  const int after = arg_int_or(args, "after", context.host.page_count() - 1);
  const double width = arg_number_or(args, "width", 0);
  const double height = arg_number_or(args, "height", 0);
  // Neither the index nor the size is checked here; the host's false is what turns a bad index
  // into an error.
  if (!context.host.insert_blank_page(after, width, height)) return tool_error("page_add was refused (bad index).");
  return tool_ok("Added a page after index " + std::to_string(after) + "." + pages_now_text(context.host));
}

ToolOutcome tool_page_delete(ToolContext& context, const ToolArgs& args) {
  std::vector<int> pages;
  ToolOutcome refusal;
  if (!read_pages(context.host, args, &pages, &refusal)) return refusal;
  // The whole set goes to the host in one call, so the indexes describe the document as it was
  // before any page went. Deleting one by one would shift the later indexes.
  if (!context.host.delete_pages(pages))
    return tool_error("page_delete was refused (empty set, or it would delete every page).");
  return tool_ok("Deleted " + std::to_string(pages.size()) + " page(s)." + pages_now_text(context.host));
}

ToolOutcome tool_page_duplicate(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  // On failure the helper has already put the message into `refusal`, using the text passed here
  // for the case of a missing argument.
  if (!read_page_argument(context.host, args, "page_duplicate requires a 0-based `page`.", &page, &refusal))
    return refusal;
  // The host call takes a list, so the single page is wrapped in one.
  if (!context.host.duplicate_pages({page})) return tool_error("page_duplicate was refused.");
  return tool_ok("Duplicated page " + std::to_string(page) + "." + pages_now_text(context.host));
}

ToolOutcome tool_page_move(ToolContext& context, const ToolArgs& args) {
  int from = 0;
  int to = 0;
  // Neither index has a default: both must be given before any range is looked at.
  if (!arg_int(args, "from", &from) || !arg_int(args, "to", &to))
    return tool_error("page_move requires 0-based `from` and `to`.");
  // Read once, before the move, and used for the wording of both range errors. The bad `to` gets a
  // message of its own so that the caller can tell which argument was wrong.
  const int count = context.host.page_count();
  if (!page_in_range(context.host, from)) return tool_error(page_out_of_range_text(from, count));
  if (!page_in_range(context.host, to))
    return tool_error("`to` " + std::to_string(to) + " is out of range (document has " + std::to_string(count) +
                      " page(s)).");
  // Both indexes are in range by now, so a move onto the same page gets this far and is left to
  // the host to refuse.
  if (!context.host.move_page(from, to)) return tool_error("page_move was refused (source == destination?).");
  return tool_ok("Moved page " + std::to_string(from) + " to " + std::to_string(to) + ".");
}

ToolOutcome tool_page_rotate(ToolContext& context, const ToolArgs& args) {
  std::vector<int> pages;
  ToolOutcome refusal;
  if (!read_pages(context.host, args, &pages, &refusal)) return refusal;
  int degrees = 0;
  // Only the presence of an integer is checked here. Its value, such as 0 or 45, goes to the host,
  // and a false from there produces the error about multiples of 90.
  if (!arg_int(args, "degrees", &degrees))
    return tool_error(
        "page_rotate requires `degrees`: a delta in multiples of 90 (+90 = a quarter turn clockwise, -90 the other "
        "way, 180 either).");
  if (!context.host.rotate_pages(pages, degrees))
    return tool_error(
        "page_rotate was refused (the delta must be a non-zero multiple of 90 that actually changes something). "
        "Nothing was recorded.");
  // The rotations are read back after the change, so the reply shows where each page ended up and
  // not just the delta. A page that stood at 90 and was turned by 90 is listed with 180.
  std::string entries;
  for (int page : pages) {
    if (!entries.empty()) entries += ", ";
    // The page record's rotation, as the crop description reads it.
    entries += std::to_string(page) + ": " + std::to_string(context.host.crop_margins(page).rotation) + "\u00b0";
  }
  return tool_ok("Rotated " + std::to_string(pages.size()) + " page(s) by " + std::to_string(degrees) +
                 "\u00b0 \u2014 one labelled step. Current rotation \u2014 " + entries + ".");
}

// The new file is built in memory first and written only once the host has succeeded, so a refused
// extraction never touches the output path. A failed write comes back through `refusal`.
ToolOutcome tool_extract_pages(ToolContext& context, const ToolArgs& args) {
  std::vector<int> pages;
  ToolOutcome refusal;
  if (!read_pages(context.host, args, &pages, &refusal)) return refusal;
  std::string path;
  if (!arg_string(args, "path", &path) || path.empty())
    return tool_error("extract_pages requires an output `path` (.pdf).");
  // Expanded before use, so that the reply names the same path that was written.
  path = expand_path(path);
  std::string bytes;
  std::string error;
  if (!context.host.extract_pages(pages, &bytes, &error))
    return tool_error("extract_pages was refused: " + (error.empty() ? std::string("the model refused it") : error) +
                      ". The document is unchanged.");
  if (!write_tool_file(path, bytes, &refusal)) return refusal;
  return tool_ok("Extracted " + std::to_string(pages.size()) + " page(s) \u2192 " + path + " (" +
                 std::to_string(bytes.size()) + " bytes). The open document is untouched.");
}

// Every check comes before the one call that changes the document, so a refused argument leaves no
// partial watermark behind.
ToolOutcome tool_apply_watermark(ToolContext& context, const ToolArgs& args) {
  RunnerHost::WatermarkSpec spec;
  if (!arg_string(args, "text", &spec.text) || spec.text.empty())
    return tool_error("apply_watermark requires non-empty `text`.");
  // The default is the removable kind, the one that tool_remove_watermarks can take off again.
  spec.medium = arg_int_or(args, "medium", 2);
  if (spec.medium < 0 || spec.medium > 2)
    return tool_error(
        "`medium` is 0 = page content ABOVE, 1 = page content BELOW, 2 = a removable /Watermark annotation (the "
        "default).");
  spec.anchor = arg_int_or(args, "anchor", 6);
  if (spec.anchor < 0 || spec.anchor > 6)
    return tool_error(
        "`anchor` is 0..6: top-left, top-centre, top-right, bottom-left, bottom-centre, bottom-right, centre.");
  spec.font = arg_int_or(args, "font", 0);
  if (spec.font < 0 || spec.font > 7)
    return tool_error(
        "`font` is 0..7 over the base-14 aliases (Helvetica, -Bold, -Oblique, Times, -Bold, -Italic, Courier, "
        "-Bold).");
  spec.opacity = arg_number_or(args, "opacity", 0.25);
  // Written as a negated comparison so that NaN is refused too, since NaN > 0 is false. 0 is
  // refused and 1 is accepted.
  if (!(spec.opacity > 0) || spec.opacity > 1) return tool_error("`opacity` must be in (0, 1].");
  const Colour colour = arg_colour(args, "color", {0.5, 0.5, 0.5});
  spec.red = colour.red;
  spec.green = colour.green;
  spec.blue = colour.blue;
  // Unlike the page tools above, this range counts from 1. On a 5-page document with no arguments
  // it becomes 1 to 5 with parity 0.
  read_marks_range(context.host, args, &spec.first_page, &spec.last_page, &spec.parity);
  spec.rotation = arg_number_or(args, "rotation", 45);
  spec.margin_h = arg_number_or(args, "marginH", 36);
  spec.margin_v = arg_number_or(args, "marginV", 24);
  spec.size = arg_number_or(args, "size", 60);
  return marks_outcome(context.host.add_watermark(spec), "Watermark");
}

ToolOutcome tool_remove_watermarks(ToolContext& context, const ToolArgs& args) {
  // Checked first so that a document with nothing to remove gets an explanation of which
  // watermarks can come off at all.
  if (context.host.watermark_count() < 1)
    return tool_error(
        "There is no removable watermark in this document. Only watermarks written as /Watermark ANNOTATIONS by "
        "this feature (medium 2) can come off \u2014 one written into the page content (medium 0/1) is permanent by "
        "declared design.");
  // Read by the same helper as in tool_apply_watermark, so equal `from`, `to` and `parity`
  // arguments give both tools the same range and the same defaults.
  RunnerHost::MarksRange range;
  read_marks_range(context.host, args, &range.first_page, &range.last_page, &range.parity);
  return marks_outcome(context.host.remove_watermarks(range), "Remove Watermarks");
}

}  // namespace velomcp
