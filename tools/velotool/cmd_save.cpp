// velotool save: `edit` without steps.
#include <cstdio>

#include "tools/velotool/command.h"
#include "tools/velotool/edit_save.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// Exit code 2 marks wrong arguments and 1 a document that could not be opened; after that the
// result of save_session becomes the command's own exit code.
int run_save(const std::vector<std::string>& args) {
  const std::vector<std::string> pos = positionals(args, edit_value_options());
  std::string out_path;
  if (pos.size() != 1 || !take_option(args, "-o", &out_path)) {
    std::fprintf(stderr, "usage: velotool save FILE -o OUT.pdf [--password P] [--save MODE] [save options]\n");
    return 2;
  }
  std::string password;
  take_option(args, "--password", &password);
  EditSession session;
  if (!open_session(session, pos[0], password)) return 1;
  JsonValue save = JsonValue::object();
  const int rc = save_session(session, args, out_path, &save);
  // A result of 2 ends the command with nothing on stdout. Any other failure still prints the JSON
  // report, only without its "save" member, so a caller can tell by that member whether the save
  // succeeded.
  if (rc == 2) return 2;
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "steps", JsonValue::array());
  if (rc == 0) velowin::json_set_member(out, "save", std::move(save));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return rc;
}

VELOTOOL_COMMAND("save", "save FILE -o OUT.pdf [--password P] [--save MODE]: open and save again", run_save);

}  // namespace
}  // namespace velotool
