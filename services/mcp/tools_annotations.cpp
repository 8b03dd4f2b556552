// Annotations and placement: list_notes, add_note, list_annotations, delete_annotation,
// annotate_words, markup_text, draw_shape, draw_ink, add_stamp and place_image.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/velo_document_host.h"
#include "foundation/small_text.h"
#include "services/mcp/files.h"
#include "services/mcp/tool_families.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

std::string lowered_kind(const ToolArgs& args, const char* fallback) {
  return velo::to_lower(arg_string_or(args, "kind", fallback));
}

// The page's top-left corner on the host's canvas, where page-local points start.
bool canvas_origin(RunnerHost& host, int page, double* x, double* y, ToolOutcome* refusal) {
  if (host.page_origin(page, x, y)) return true;
  *refusal = tool_error("page " + std::to_string(page) + " has no layout (bad index).");
  return false;
}

// The placed box as the answer prints it: each number plus one half, truncated.
std::string placed_box_text(double x, double y, double width, double height) {
  auto whole = [](double value) { return std::to_string(static_cast<long long>(value + 0.5)); };
  return "[" + whole(x) + ", " + whole(y) + ", " + whole(width) + "\u00d7" + whole(height) + "]";
}

// The size of the first page of PDF bytes, measured by a second windowless host so the
// runner's document stays as it is; 0 by 0 when it cannot be read.
void first_page_size(const std::string& pdf, double* width, double* height) {
  auto measurer = std::make_unique<veloui::VeloDocumentHost>(nullptr);
  std::string error;
  if (!measurer->adopt_pdf_bytes(pdf, "converted.pdf", &error) || measurer->page_count() < 1) return;
  const RunnerHost::PageSize layout = measurer->page_layout(0);
  if (!layout.valid) return;
  *width = layout.width;
  *height = layout.height;
}

// The natural size of what place_image places, in points; an error outcome when unreadable.
bool natural_size(RunnerHost& host, const std::string& path, const std::string& bytes, const std::string& name,
                  const std::string& kind, double* width, double* height, ToolOutcome* refusal) {
  if (kind == "pdf") {
    // A second windowless host measures the file, so the runner's document stays as it is.
    auto measurer = std::make_unique<veloui::VeloDocumentHost>(nullptr);
    std::string error;
    if (!measurer->open_file(path, &error) || measurer->page_count() < 1) {
      *refusal = tool_error("The page size of " + name + " could not be read" + (error.empty() ? "." : ": " + error + "."));
      return false;
    }
    const RunnerHost::PageSize layout = measurer->page_layout(0);
    if (!layout.valid || !(layout.width > 0) || !(layout.height > 0)) {
      *refusal = tool_error(name + " has an empty first page.");
      return false;
    }
    *width = layout.width;
    *height = layout.height;
    return true;
  }
  if (kind == "png" || kind == "jpg" || kind == "jpeg") {
    veloui::ConvertResult converted = host.convert_to_pdf(bytes, kind);
    // The host reports the page size of drawings only; an image's is read from its PDF page.
    if (converted.ok && !(converted.page_width > 0 && converted.page_height > 0))
      first_page_size(converted.pdf, &converted.page_width, &converted.page_height);
    if (!converted.ok || !(converted.page_width > 0) || !(converted.page_height > 0)) {
      *refusal = tool_error("The pixel size of " + name + " could not be read" +
                            (converted.error.empty() ? "." : ": " + converted.error + "."));
      return false;
    }
    *width = converted.page_width;
    *height = converted.page_height;
    return true;
  }
  *refusal = tool_error("place_image takes a PNG, JPEG or PDF (the write-back's own encodings); " + name +
                        " is none of those.");
  return false;
}

}  // namespace

Colour markup_default_colour(const std::string& kind) {
  if (kind == "underline") return {0, 0, 1};
  if (kind == "strikeout" || kind == "strikethrough" || kind == "circle" || kind == "box" || kind == "square")
    return {1, 0, 0};
  return {1, 0.9, 0.1};
}

ToolOutcome tool_list_notes(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "list_notes requires a 0-based `page` index.", &page, &refusal))
    return refusal;
  return tool_ok(context.host.notes_json(page));
}

ToolOutcome tool_add_note(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  if (!arg_int(args, "page", &page)) return tool_error("add_note requires a 0-based `page` index.");
  std::string text;
  if (!arg_string(args, "text", &text) || text.empty()) return tool_error("add_note requires non-empty `text`.");
  if (!page_in_range(context.host, page)) return tool_error(page_out_of_range_text(page, context.host.page_count()));
  const double x = arg_number_or(args, "x", 36);
  const double y = arg_number_or(args, "y", 36);
  const std::int64_t object = context.host.add_note(page, x, y, text.c_str());
  if (object < 1) return tool_error("The note was refused (off-page point, or a page added this session).");
  return tool_ok("Added note #" + std::to_string(object) + " on page " + std::to_string(page) + ".");
}

ToolOutcome tool_list_annotations(ToolContext& context, const ToolArgs&) {
  return tool_ok(context.host.annotations_json());
}

ToolOutcome tool_delete_annotation(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  int object = 0;
  if (!arg_int(args, "page", &page) || !arg_int(args, "objNum", &object))
    return tool_error("delete_annotation requires a 0-based `page` and the `objNum` (see list_annotations).");
  if (!context.host.delete_annotation(page, object))
    return tool_error(
        "delete_annotation was refused (unknown/off-page annotation, or one created this session \u2014 undo "
        "instead).");
  return tool_ok("Deleted annotation #" + std::to_string(object) + " on page " + std::to_string(page) + ".");
}

ToolOutcome tool_markup_text(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "markup_text requires a 0-based `page`.", &page, &refusal))
    return refusal;
  int location = 0;
  int length = 0;
  if (!arg_int(args, "location", &location) || !arg_int(args, "length", &length) || length < 1)
    return tool_error("markup_text requires a glyph `location` and a positive `length` (see find_text).");
  const std::string kind = lowered_kind(args, "highlight");
  const Colour colour = arg_colour(args, "color", markup_default_colour(kind));
  const std::int64_t n =
      context.host.toggle_text_markup(kind, page, location, length, colour.red, colour.green, colour.blue);
  if (n < 0)
    return tool_ok("Removed " + std::to_string(-n) + " existing " + kind + " markup(s) on page " +
                   std::to_string(page) + " \u2014 that range was already marked.");
  if (n > 0) return tool_ok("Added " + kind + " markup #" + std::to_string(n) + " on page " + std::to_string(page) + ".");
  return tool_error("The markup was refused (empty/out-of-range range, or a session-added page).");
}

ToolOutcome tool_annotate_words(ToolContext& context, const ToolArgs& args) {
  std::string query;
  if (!arg_string(args, "query", &query) || query.empty())
    return tool_error("annotate_words requires a non-empty `query`.");
  const std::string kind = lowered_kind(args, "highlight");
  int filter = -1;
  ToolOutcome refusal;
  if (!read_page_filter(context.host, args, &filter, &refusal)) return refusal;
  const Colour colour = arg_colour(args, "color", markup_default_colour(kind));
  const double width = arg_number_or(args, "width", 1.5);
  const auto matches = context.host.find_text(query, filter);
  if (matches.empty()) return tool_ok("No occurrence of " + in_quotes(query) + " found.");
  const bool boxed = kind == "circle" || kind == "box" || kind == "square";
  std::size_t marked = 0;
  for (const auto& match : matches) {
    std::int64_t result = 0;
    if (boxed) {
      const std::vector<velo::Rect> rects = context.host.text_range_rects(match.page, match.first_glyph, match.glyph_count);
      if (rects.empty()) continue;
      double left = rects[0].x, top = rects[0].y;
      double right = rects[0].x + rects[0].width, bottom = rects[0].y + rects[0].height;
      for (const velo::Rect& rect : rects) {
        left = std::min(left, rect.x);
        top = std::min(top, rect.y);
        right = std::max(right, rect.x + rect.width);
        bottom = std::max(bottom, rect.y + rect.height);
      }
      result = context.host.add_shape(kind == "circle" ? "circle" : "square", match.page, left - 2, top - 2,
                                      right + 2, bottom + 2, colour.red, colour.green, colour.blue, width);
    } else {
      result = context.host.toggle_text_markup(kind, match.page, match.first_glyph, match.glyph_count, colour.red,
                                               colour.green, colour.blue);
    }
    if (result != 0) ++marked;
  }
  if (marked == 0)
    return tool_error("Found " + std::to_string(matches.size()) +
                      " occurrence(s) but every markup was refused (unknown kind, or a session-added page \u2014 save "
                      "& reopen).");
  return tool_ok("Marked " + std::to_string(marked) + " of " + std::to_string(matches.size()) + " occurrence(s) of " +
                 in_quotes(query) + " as " + kind + ".");
}

ToolOutcome tool_draw_shape(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "draw_shape requires a 0-based `page`.", &page, &refusal))
    return refusal;
  const std::string kind = lowered_kind(args, "square");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!arg_number(args, "x0", &x0) || !arg_number(args, "y0", &y0) || !arg_number(args, "x1", &x1) ||
      !arg_number(args, "y1", &y1))
    return tool_error("draw_shape requires page-local `x0,y0,x1,y1` in points (top-left origin, y down).");
  const Colour colour = arg_colour(args, "color", {1, 0, 0});
  const double width = arg_number_or(args, "width", 1.5);
  double ox = 0, oy = 0;
  if (!canvas_origin(context.host, page, &ox, &oy, &refusal)) return refusal;
  const std::int64_t object = context.host.add_shape(kind, page, ox + x0, oy + y0, ox + x1, oy + y1, colour.red,
                                                     colour.green, colour.blue, width);
  if (object < 1) return tool_error("draw_shape was refused (degenerate geometry, or a session-added page).");
  return tool_ok("Drew " + kind + " #" + std::to_string(object) + " on page " + std::to_string(page) + ".");
}

ToolOutcome tool_draw_ink(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "draw_ink requires a 0-based `page`.", &page, &refusal)) return refusal;
  const velowin::JsonValue* points = args.is_object() ? velowin::json_find_member(args, "points") : nullptr;
  if (!points || !points->is_array() || points->items.size() < 2)
    return tool_error("draw_ink requires `points`: an array of at least two [x,y] page-local points.");
  double ox = 0, oy = 0;
  if (!canvas_origin(context.host, page, &ox, &oy, &refusal)) return refusal;
  std::vector<double> xy;
  xy.reserve(points->items.size() * 2);
  for (const velowin::JsonValue& point : points->items) {
    if (!point.is_array() || point.items.size() < 2 || !point.items[0].is_number() || !point.items[1].is_number())
      return tool_error("draw_ink `points` must each be [x,y] numbers.");
    xy.push_back(ox + point.items[0].number);
    xy.push_back(oy + point.items[1].number);
  }
  const Colour colour = arg_colour(args, "color", {0, 0, 1});
  const double width = arg_number_or(args, "width", 1.5);
  const std::int64_t object = context.host.add_ink(page, xy, colour.red, colour.green, colour.blue, width);
  if (object < 1) return tool_error("draw_ink was refused (degenerate geometry, or a session-added page).");
  return tool_ok("Drew freehand ink #" + std::to_string(object) + " on page " + std::to_string(page) + " (" +
                 std::to_string(points->items.size()) + " points).");
}

ToolOutcome tool_add_stamp(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "add_stamp requires a 0-based `page`.", &page, &refusal)) return refusal;
  const double x = arg_number_or(args, "x", 36);
  const double y = arg_number_or(args, "y", 36);
  const std::string name = arg_string_or(args, "name", "");
  std::string text = arg_string_or(args, "text", "");
  if (text.empty()) text = name == "/Draft" ? "DRAFT" : name == "/Confidential" ? "CONFIDENTIAL" : "APPROVED";
  const Colour colour = arg_colour(args, "color", {0.15, 0.5, 0.2});
  const std::int64_t object = context.host.add_stamp(page, x, y, name, text, colour.red, colour.green, colour.blue);
  if (object < 1) return tool_error("add_stamp was refused (bad page, empty text, or a session-added page).");
  return tool_ok("Added stamp #" + std::to_string(object) + " on page " + std::to_string(page) + ".");
}

ToolOutcome tool_place_image(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "place_image requires a 0-based `page`.", &page, &refusal))
    return refusal;
  std::string path;
  if (!arg_string(args, "path", &path) || path.empty())
    return tool_error("place_image requires the `path` of a PNG, JPEG or PDF file.");
  path = expand_path(path);
  std::string bytes;
  if (!read_whole_file(path, &bytes) || bytes.empty()) return tool_error("Could not read " + path + ".");
  const std::string name = veloui::file_name_of(path);
  const std::string kind = file_extension(path);
  double natural_width = 0, natural_height = 0;
  if (!natural_size(context.host, path, bytes, name, kind, &natural_width, &natural_height, &refusal)) return refusal;
  double width = arg_number_or(args, "width", 0);
  double height = arg_number_or(args, "height", 0);
  if (!(width > 0) && !(height > 0)) {
    width = natural_width;
    height = natural_height;
  } else if (!(height > 0)) {
    height = width * natural_height / natural_width;
  } else if (!(width > 0)) {
    width = height * natural_width / natural_height;
  }
  if (!(width > 0) || !(height > 0)) return tool_error("place_image got a degenerate width/height.");
  const std::vector<RunnerHost::PageRect> rects = context.host.page_rects();
  if (static_cast<std::size_t>(page) >= rects.size() || !(rects[page].width > 0) || !(rects[page].height > 0))
    return tool_error("Page " + std::to_string(page) + " could not be measured.");
  const double x = arg_number_or(args, "x", (rects[page].width - width) / 2);
  const double y = arg_number_or(args, "y", (rects[page].height - height) / 2);
  const bool placed = kind == "pdf" ? context.host.place_graphic(bytes, page, x, y, width, height)
                                    : context.host.place_image(bytes, page, x, y, width, height);
  if (!placed)
    return tool_error(
        "place_image was refused \u2014 the write-back could not express it (unsupported image flavour, encrypted "
        "placed PDF, \u2026). The document is unchanged.");
  return tool_ok("Placed " + name + " on page " + std::to_string(page) + " at " + placed_box_text(x, y, width, height) +
                 " pt \u2014 one labelled step.");
}

}  // namespace velomcp
