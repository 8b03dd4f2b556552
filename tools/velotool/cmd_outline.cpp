// velotool outline and links: the document's bookmarks as the bookmarks palette receives them,
// and a page's link annotations. Pages count from 1.
#include <charconv>
#include <cstdio>
#include <exception>

#include "edit/structure/links.h"
#include "edit/structure/outline_json.h"
#include "edit/structure/outline_read.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Opens FILE, runs --script when given. Returns -1 when the caller goes on, else the exit code.
int open_with_script(EditSession& session, const std::vector<std::string>& args, const std::string& file) {
  // A missing --password leaves the string empty, and open_session gets it as it is. A file that
  // can't be opened ends the command with 1.
  std::string password, script;
  take_option(args, "--password", &password);
  if (!open_session(session, file, password)) return 1;
  // Only result 2 of run_script stops the command. After any other result the caller goes on and
  // reports the document as the steps left it, whereas run_extract stops on every result but 0.
  if (take_option(args, "--script", &script) && run_script(session, script, nullptr) == 2) return 2;
  return -1;
}

// Walks the tree depth first and changes the nodes in place, so page 0 becomes 1. A destination
// that isn't ok keeps its page value, but its kids are still visited. Run it once per outline, as
// a second pass would shift the pages again.
void outline_pages_from_one(std::vector<pdfo::Node>& nodes) {
  for (pdfo::Node& n : nodes) {
    if (n.destination.ok) ++n.destination.page;
    outline_pages_from_one(n.kids);
  }
}

int run_outline(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--password", "--script"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool outline FILE [--password P] [--script S.json]\n");
    return 2;
  }
  EditSession session;
  // 0 or more is a finished exit code to hand on; -1 means the session is open and the script has
  // run.
  const int rc = open_with_script(session, args, files[0]);
  if (rc >= 0) return rc;
  // The JSON text is complete before printf starts, so an exception from reading or converting
  // leaves stdout empty and gives exit code 1.
  try {
    pdfo::Outline outline = pdfo::read_outline(session.doc());
    outline_pages_from_one(outline.roots);
    std::printf("%s\n", pdfo::outline_json(outline).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velotool: the outline could not be read: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The caller vouches for n readable values at v: 4 for a rectangle, 3 for a colour.
JsonValue numbers(const double* v, size_t n) {
  JsonValue a = JsonValue::array();
  for (size_t i = 0; i < n; ++i) a.items.emplace_back(v[i]);
  return a;
}

JsonValue link_json(const pdfl::Link& l) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "session", l.session);
  json_set_member(o, "object_number", l.object_number);
  // Both halves of the id go into one string, so {12, 0} is written as "12 0".
  json_set_member(o, "object_id", std::to_string(l.object_id[0]) + " " + std::to_string(l.object_id[1]));
  json_set_member(o, "rect", numbers(l.rect.data(), 4));
  json_set_member(o, "invisible", l.invisible);
  json_set_member(o, "highlight", l.highlight);
  json_set_member(o, "width_class", l.width_class);
  json_set_member(o, "dashed", l.dashed);
  json_set_member(o, "color", numbers(l.colour.data(), 3));
  json_set_member(o, "width", l.width);
  json_set_member(o, "action", l.action);
  // target_page counts from 0 and is negative when there is no target page. Output counts from 1
  // and keeps 0 for "none": 4 is written as 5, -1 as 0.
  json_set_member(o, "target_page", l.target_page >= 0 ? l.target_page + 1 : 0);
  json_set_member(o, "fit", l.fit);
  // x, y and zoom are written whatever these flags say, so a reader of the JSON has to look at the
  // flags first.
  json_set_member(o, "has_x", l.has_x);
  json_set_member(o, "has_y", l.has_y);
  json_set_member(o, "has_zoom", l.has_zoom);
  json_set_member(o, "x", l.x);
  json_set_member(o, "y", l.y);
  json_set_member(o, "zoom", l.zoom);
  json_set_member(o, "uri", l.uri);
  json_set_member(o, "summary", l.summary);
  JsonValue keys = JsonValue::array();
  for (const std::string& k : l.carried_keys) keys.items.emplace_back(k);
  json_set_member(o, "carried_keys", std::move(keys));
  return o;
}

int run_links(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--page", "--password", "--script"});
  std::string page_text;
  int64_t page = 0;
  const bool has_page = take_option(args, "--page", &page_text);
  const char* end = page_text.data() + page_text.size();
  // Comparing ptr with end turns away trailing text such as "3x". An empty or overflowing number
  // leaves page at its initial 0, which the last test catches, so that 0 matters.
  if (files.size() != 1 || !has_page || std::from_chars(page_text.data(), end, page).ptr != end || page < 1) {
    std::fprintf(stderr, "usage: velotool links FILE --page N [--password P] [--script S.json]\n");
    return 2;
  }
  EditSession session;
  const int rc = open_with_script(session, args, files[0]);
  if (rc >= 0) return rc;
  // Looked up after the script has run: N means the page at that place in the edited document.
  const int record = record_of_page(session.doc(), page);
  if (record < 0) {
    std::fprintf(stderr, "velotool: the document has no page %lld\n", static_cast<long long>(page));
    return 1;
  }
  // Collected first and printed after the loop, so a failure halfway prints no partial array. A
  // page without links gives an empty one.
  JsonValue out = JsonValue::array();
  try {
    for (const pdfl::Link& l : pdfl::read_links(session.doc(), record)) out.items.push_back(link_json(l));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velotool: the links could not be read: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("outline", "outline FILE [--password P] [--script S.json]: the bookmarks as JSON", run_outline);
VELOTOOL_COMMAND("links", "links FILE --page N [--password P] [--script S.json]: the page's links as JSON",
                 run_links);

}  // namespace
}  // namespace velotool
