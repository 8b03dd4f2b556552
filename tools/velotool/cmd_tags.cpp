// velotool tags: the document's structure tree and accessibility facts as the tags palette
// receives them, pages counted from 1. Reading never fails: damage shows as notes.
#include <cstdio>

#include "edit/structure/tags.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

void tag_pages_from_one(std::vector<pdfa::StructNode>& nodes) {
  for (pdfa::StructNode& n : nodes) {
    if (n.page >= 0) ++n.page;
    tag_pages_from_one(n.kids);
  }
}

int run_tags(const std::vector<std::string>& args) {
  const std::vector<std::string> files = positionals(args, {"--password", "--script"});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool tags FILE [--password P] [--script S.json]\n");
    return 2;
  }
  std::string password, script;
  take_option(args, "--password", &password);
  EditSession session;
  if (!open_session(session, files[0], password)) return 1;
  if (take_option(args, "--script", &script) && run_script(session, script, nullptr) == 2) return 2;
  pdfa::StructTree tree = pdfa::read(session.doc());
  tag_pages_from_one(tree.roots);
  std::printf("%s\n", pdfa::tree_json(tree).c_str());
  return 0;
}

VELOTOOL_COMMAND("tags", "tags FILE [--password P] [--script S.json]: the structure tree as JSON", run_tags);

}  // namespace
}  // namespace velotool
