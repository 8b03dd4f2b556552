// Text editing: add_text, edit_text and restyle_text.
#include <string>

#include "services/mcp/tool_families.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

// The range is half-open: location 5 and length 3 give "[5, 8)", and length 0 gives "[5, 5)". The
// sum is made in 64 bits because both values come from the caller and could overflow an int.
std::string glyph_range_text(int location, int length) {
  return "[" + std::to_string(location) + ", " + std::to_string(static_cast<long long>(location) + length) + ")";
}

}  // namespace

ToolOutcome tool_add_text(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "add_text requires a 0-based `page`.", &page, &refusal)) return refusal;
  std::string text;
  if (!arg_string(args, "text", &text) || text.empty()) return tool_error("add_text requires non-empty `text`.");
  double x = 0, y = 0;
  if (!arg_number(args, "x", &x) || !arg_number(args, "y", &y))
    return tool_error(
        "add_text requires page-local `x`,`y` in points (top-left origin, y down) \u2014 the BASELINE origin of the "
        "first glyph.");
  const double size = arg_number_or(args, "size", 12);
  // The negated form also refuses NaN, which a plain `size <= 0` would let through.
  if (!(size > 0)) return tool_error("add_text `size` must be positive points.");
  double ox = 0, oy = 0;
  // The caller's x and y are relative to the page, while insert_text is given them with the page's
  // origin added. For an origin of (0, 800), a y of 100 is passed as 900. The reply below still
  // quotes the caller's own numbers.
  if (!context.host.page_origin(page, &ox, &oy))
    return tool_error("page " + std::to_string(page) + " has no layout (bad index).");
  std::string reason;
  std::string character;
  // A refusal may come with a reason, with the character that caused it, with both or with
  // neither. The message adds the character only if one was named and falls back to "unsupported"
  // without a reason.
  if (!context.host.insert_text(page, ox + x, oy + y, text, size, &reason, &character))
    return tool_error("The insert was refused (" + (reason.empty() ? std::string("unsupported") : reason) +
                      (character.empty() ? std::string() : ", character " + in_quotes(character)) +
                      ") \u2014 no page font nor a mintable standard face covers that text. The document is untouched.");
  return tool_ok("Inserted " + in_quotes(text) + " on page " + std::to_string(page) + " at [" + number_text(x) + ", " +
                 number_text(y) + "] (" + number_text(size) + " pt) \u2014 one labelled step.");
}

// One tool covers three edits: length 0 with text inserts, a positive length with text replaces,
// and a positive length with empty text deletes. That is why `text` must be present but may be
// empty, unlike in tool_add_text.
ToolOutcome tool_edit_text(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "edit_text requires a 0-based `page`.", &page, &refusal)) return refusal;
  int location = 0;
  if (!arg_int(args, "location", &location))
    return tool_error("edit_text requires a glyph `location` (see find_text); `length` 0 inserts.");
  const int length = arg_int_or(args, "length", 0);
  std::string text;
  if (!arg_string(args, "text", &text)) return tool_error("edit_text requires `text` (may be empty to delete a range).");
  std::string error;
  // The result has three meanings: 1 is done, 0 is nothing to edit, and any other value is a
  // refusal. The 0 case is reported as a success, because no error took place.
  const int result = context.host.replace_selected_text(page, location, length, text, &error);
  if (result == 1)
    return tool_ok("Replaced glyphs " + glyph_range_text(location, length) + " on page " + std::to_string(page) + ".");
  if (result == 0) return tool_ok("Nothing to edit (stale or empty selection).");
  return tool_error(
      "The edit was refused \u2014 out of replace_text's scope, or a glyph no font can encode. The document is "
      "untouched." +
      (error.empty() ? std::string() : " (" + error + ")"));
}

// The host restyles its current selection and takes no range of its own, so this tool checks the
// range, selects it, restyles and then clears the selection. The steps must stay in that order.
ToolOutcome tool_restyle_text(ToolContext& context, const ToolArgs& args) {
  int page = 0;
  ToolOutcome refusal;
  if (!read_page_argument(context.host, args, "restyle_text requires a 0-based `page`.", &page, &refusal))
    return refusal;
  int location = 0;
  int length = 0;
  if (!arg_int(args, "location", &location) || !arg_int(args, "length", &length) || length < 1)
    return tool_error("restyle_text requires a glyph `location` and a positive `length` (see find_text).");
  double size = 0;
  // Remembers whether a size was given, so that a missing `size` means "leave it as it is" and
  // only a given one has to be positive.
  const bool set_size = arg_number(args, "size", &size);
  if (set_size && !(size > 0)) return tool_error("restyle_text `size` must be positive points.");
  const bool set_colour = arg_present(args, "color");
  // Without a `color` argument the black is just a filler; set_colour stays false and tells the
  // host that no colour was asked for.
  const Colour colour = arg_colour(args, "color", {0, 0, 0});
  if (!set_size && !set_colour)
    return tool_error("restyle_text needs `size` and/or `color` \u2014 nothing to change otherwise.");
  const std::int64_t glyphs = context.host.glyph_count(page);
  // Checked before selecting, so a bad range leaves the selection alone. On a page of 10 glyphs,
  // location 7 with length 3 ends at 10 and passes, while location 8 ends at 11 and is refused.
  // The 64-bit sum cannot overflow.
  if (location < 0 || static_cast<std::int64_t>(location) + length > glyphs)
    return tool_error("glyph range " + glyph_range_text(location, length) + " is out of range (page " +
                      std::to_string(page) + " has " + std::to_string(glyphs) + " glyph(s)).");
  context.host.select_text_range(page, location, length);
  std::string error;
  const int result = context.host.restyle_selected_text(set_size, set_size ? size : 0, set_colour, colour.red,
                                                        colour.green, colour.blue, &error);
  // Selects an empty range before the result is looked at, so that the temporary selection is
  // dropped on success and on refusal alike.
  context.host.select_text_range(0, 0, 0);
  if (result == 1) {
    // Lists just what was asked for, with a comma only when size and colour were both changed.
    std::string changes;
    if (set_size) changes = "size " + number_text(size) + " pt";
    if (set_colour) {
      if (!changes.empty()) changes += ", ";
      changes += "colour [" + number_text(colour.red) + ", " + number_text(colour.green) + ", " +
                 number_text(colour.blue) + "]";
    }
    return tool_ok("Restyled glyphs " + glyph_range_text(location, length) + " on page " + std::to_string(page) + ": " +
                   changes + " \u2014 one labelled step.");
  }
  if (result == 0) return tool_ok("Nothing to restyle (stale or empty selection).");
  return tool_error("The restyle was refused (" + (error.empty() ? std::string("unsupported") : error) +
                    ") \u2014 the selection spans blocks/pages, crosses an interior font or colour change, sits in a "
                    "form or undecoded text, or a bigger size would make the text overlap (a baked page has no "
                    "paragraph model to reflow). The document is untouched.");
}

}  // namespace velomcp
