/*
 * Appends members to JSON objects built up as strings, and answers two questions about the current
 * window: where a page lies on the canvas and whether an arrange command is enabled. The three
 * member functions share one helper that places the comma and the quoted name, then add a value
 * formatted by the shell's writers. The caller starts the object with its opening brace and closes
 * it.
 */
#include "app/commands/json_helpers.h"

#include <cstdio>

#include "app/shell/dump_writer.h"
#include "app/shell/window_state.h"

namespace veloui {

namespace {

// The length decides the comma: "{" has one character, so the first name gives {"page": and a
// second one is preceded by a comma. The name is not escaped, so it must need no escaping.
void member_name(std::string& object, const char* name) {
  object += object.size() > 1 ? ",\"" : "\"";
  object += name;
  object += "\":";
}

}  // namespace

void json_string_member(std::string& object, const char* name, const std::string& value) {
  member_name(object, name);
  object += json_quoted(value);
}

void json_number_member(std::string& object, const char* name, double value) {
  member_name(object, name);
  object += json_fixed4(value);
}

void json_bool_member(std::string& object, const char* name, bool value) {
  member_name(object, name);
  object += json_bool(value);
}

std::string json_header_items(const std::vector<HeaderToolItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const HeaderToolItem& it = items[i];
    // The comma goes before every item but the first, so an empty list comes out as [].
    if (i) out += ',';
    out += "{\"id\":" + json_quoted(it.id) + ",\"kind\":" + json_quoted(it.kind) + ",\"label\":" +
           json_quoted(it.label) + ",\"help\":" + json_quoted(it.help) + ",\"tooltip\":" + json_quoted(it.tooltip) +
           ",\"enabled\":" + json_bool(it.enabled) + ",\"checked\":" + json_bool(it.checked) + "}";
  }
  return out + "]";
}

std::string format_fixed2(double value) { return json_fixed2(value); }
std::string format_fixed4(double value) { return json_fixed4(value); }
std::string format_hex8(std::uint32_t value) { return json_argb_hex(value); }

bool page_layout_origin(int page, double* left, double* top) {
  WindowState* s = current_window_state();
  velo::Document* d = s->host_view ? s->host_view->document_for_tools() : nullptr;
  if (!d || page < 0) return false;
  const std::vector<velo::LayoutPage> layout = d->pageLayout();
  if (std::size_t(page) >= layout.size()) return false;
  const velo::LayoutPage& p = layout[std::size_t(page)];
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(p.width > 0) || !(p.height > 0)) return false;
  // Either pointer may be null when the caller wants one coordinate; on false neither is written.
  if (left) *left = p.x;
  if (top) *top = p.y;
  return true;
}

bool arrange_command_enabled(const std::string& command, bool default_enabled) {
  if (command != "x_bring_to_front" && command != "x_bring_forward" && command != "x_send_backward" &&
      command != "x_send_to_back")
    return default_enabled;
  WindowState* s = current_window_state();
  // The controller can only switch a command on. With a default of true, its refusal still leaves
  // the command enabled.
  if (s->controller && s->controller->object_command_enabled(command)) return true;
  return default_enabled;
}

}  // namespace veloui
