// Documents, reading and rendering: open_pdf, save, undo, redo, doc_info, page_text, find_text,
// list_fonts, render_page and the withheld compare_page.
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <utility>

#include "services/mcp/files.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_families.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

constexpr const char* kRenderRefusal = "The page did not render (degenerate/oversized page, or an encode failure).";
// A page image is built whole in memory before it is encoded: these bound that buffer.
constexpr double kMaxRenderSide = 10000;
constexpr double kMaxRenderPixels = 64e6;

ToolOutcome undo_or_redo(RunnerHost& host, bool redo) {
  const std::string label = redo ? host.redo_label() : host.undo_label();
  if (!(redo ? host.can_redo() : host.can_undo())) return tool_error(redo ? "Nothing to redo." : "Nothing to undo.");
  if (redo) {
    host.redo();
  } else {
    host.undo();
  }
  return tool_ok(std::string(redo ? "Redid " : "Undid ") + (label.empty() ? "the last step" : in_quotes(label)) + ".");
}

}  // namespace

void png_size(const std::string& png, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (png.size() < 24) return;
  auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return static_cast<int>(value);
  };
  *width = be32(16);
  *height = be32(20);
}

ToolOutcome tool_open_pdf(ToolContext& context, const ToolArgs& args) {
  std::string path;
  if (!arg_string(args, "path", &path) || path.empty()) return tool_error("open_pdf requires a `path`.");
  path = expand_path(path);
  // A FIFO or device would block the server (or read without end): only regular files reach
  // the host.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return tool_error("The file could not be read.");
  std::string error;
  if (!context.host.open_file(path, &error))
    return tool_error(error.empty() ? "Cannot read file at " + path + "." : error);
  context.document_path = path;
  return tool_ok("Opened " + path + " \u2014 " + std::to_string(context.host.page_count()) + " page(s).");
}

ToolOutcome tool_save(ToolContext& context, const ToolArgs& args) {
  std::string target;
  if (arg_string(args, "path", &target) && !target.empty()) {
    target = expand_path(target);
  } else {
    target = context.document_path;
  }
  if (target.empty()) return tool_error("save needs a `path` (no document path is known).");
  std::string bytes;
  std::string error;
  if (!context.host.save_for_signing(&bytes, &error))
    return tool_error("Save was refused by the validator: " +
                      (error.empty() ? std::string("the document could not be assembled") : error));
  ToolOutcome refusal;
  if (!write_tool_file(target, bytes, &refusal)) return refusal;
  context.host.mark_saved();
  return tool_ok("Saved " + std::to_string(bytes.size()) + " byte(s) to " + target + ".");
}

ToolOutcome tool_undo(ToolContext& context, const ToolArgs&) {
  return undo_or_redo(context.host, false);
}

ToolOutcome tool_redo(ToolContext& context, const ToolArgs&) {
  return undo_or_redo(context.host, true);
}

ToolOutcome tool_doc_info(ToolContext& context, const ToolArgs&) {
  return tool_ok(context.host.document_info_json());
}

ToolOutcome tool_list_fonts(ToolContext& context, const ToolArgs&) {
  return tool_ok(context.host.fonts_json());
}

ToolOutcome tool_page_text(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "page_text requires a 0-based `page` index.", &page, &refusal))
    return refusal;
  std::string text;
  if (!context.host.page_text(page, &text) || text.empty())
    return tool_ok("(page " + std::to_string(page) + " has no decodable text)");
  return tool_ok(std::move(text));
}

ToolOutcome tool_find_text(ToolContext& context, const ToolArgs& args) {
  std::string query;
  if (!arg_string(args, "query", &query) || query.empty()) return tool_error("find_text requires a non-empty `query`.");
  int filter = -1;
  ToolOutcome refusal;
  if (!read_page_filter(context.host, args, &filter, &refusal)) return refusal;
  const auto matches = context.host.find_text(query, filter);
  velowin::JsonValue result = velowin::JsonValue::object();
  velowin::json_set_member(result, "count", velowin::JsonValue(static_cast<double>(matches.size())));
  velowin::JsonValue list = velowin::JsonValue::array();
  for (const auto& match : matches) {
    velowin::JsonValue item = velowin::JsonValue::object();
    velowin::json_set_member(item, "page", velowin::JsonValue(static_cast<double>(match.page)));
    velowin::json_set_member(item, "location", velowin::JsonValue(static_cast<double>(match.first_glyph)));
    velowin::json_set_member(item, "length", velowin::JsonValue(static_cast<double>(match.glyph_count)));
    velowin::json_set_member(item, "text", velowin::JsonValue(match.text));
    list.items.push_back(std::move(item));
  }
  velowin::json_set_member(result, "matches", std::move(list));
  return tool_ok(compact_json(result));
}

ToolOutcome tool_render_page(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "render_page requires a 0-based `page`.", &page, &refusal))
    return refusal;
  std::string path;
  if (!arg_string(args, "path", &path) || path.empty())
    return tool_error("render_page requires an output `path` (.png).");
  path = expand_path(path);
  const double dpi = arg_number_or(args, "dpi", 150);
  // Sized before anything is drawn: the host would otherwise allocate the whole buffer first.
  const RunnerHost::PageSize layout = context.host.page_layout(page);
  const double width = std::round(layout.width * dpi / 72);
  const double height = std::round(layout.height * dpi / 72);
  if (dpi > 0 && (width > kMaxRenderSide || height > kMaxRenderSide || width * height > kMaxRenderPixels))
    return tool_error(std::string(kRenderRefusal) + " (" + number_text(width) + "\u00d7" + number_text(height) +
                      " px is over the limit of 10000 px a side and 64 million pixels)");
  const std::string png = context.host.render_page_png(page, dpi);
  if (png.empty()) return tool_error(kRenderRefusal);
  if (!write_tool_file(path, png, &refusal)) return refusal;
  int png_width = 0;
  int png_height = 0;
  png_size(png, &png_width, &png_height);
  return tool_ok("Rendered page " + std::to_string(page) + " at " + number_text(std::trunc(dpi)) + " dpi \u2192 " +
                 path + " (" + std::to_string(png_width) + "\u00d7" + std::to_string(png_height) + " px, " +
                 std::to_string(png.size()) + " bytes).");
}

ToolOutcome tool_compare_page(ToolContext&, const ToolArgs&) {
  return tool_error("compare_page " + withheld_reason("compare_page"));
}

}  // namespace velomcp
