/*
 * Maps a typed character to a tool name by folding capitals to small letters and scanning a fixed
 * table from the top.
 */
#include "app/shell/tool_keys.h"

namespace veloui {

namespace {

struct ToolKey {
  std::uint32_t key;
  const char* tool;
};

// Searched in order: several keys lead to one tool, and the digits repeat the main tools.
constexpr ToolKey kToolKeys[] = {
    {'v', "select"},     {'a', "directselect"}, {'p', "path"},    {'b', "spray"},     {'\\', "line"},
    {'m', "rect"},       {'l', "ellipse"},      {'g', "polygon"}, {'s', "star"},      {'t', "text"},
    {'z', "zoom"},       {'i', "eyedropper"},   {'c', "scissor"}, {'h', "xhand"},     {'n', "ellipse"},
    {'o', "ellipse"},    {'y', "fhpath"},       {'q', "fhpath"},  {'r', "rect"},      {'e', "eyedropper"},
    {'1', "select"},     {'2', "fhpath"},       {'3', "line"},    {'4', "rect"},      {'5', "ellipse"},
    {'6', "path"},       {'7', "text"},         {'8', "zoom"},    {'9', "eyedropper"},
};

}  // namespace

// The result points to a string literal, so it stays valid and needs no freeing.
const char* tool_for_shortcut_key(std::uint32_t code) {
  // Capitals lie 32 below small letters: 'V' is 86 and becomes 118, 'v'. Digits and the backslash
  // pass unchanged.
  if (code >= 'A' && code <= 'Z') code += 32;
  for (const ToolKey& row : kToolKeys)
    if (row.key == code) return row.tool;
  return nullptr;
}

}  // namespace veloui
