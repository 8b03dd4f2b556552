// velotool svg-roundtrip: parse an SVG file into the scene tree and write it back; the
// write-back of an unedited tree must equal the input byte for byte.
#include <cstdio>
#include <string>

#include "scene/model/node.h"
#include "scene/model/parser.h"
#include "tools/velotool/command.h"

namespace {

int run_svg_roundtrip(const std::vector<std::string>& args) {
  const std::vector<std::string> files = velotool::positionals(args, {});
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: velotool svg-roundtrip FILE.svg\n");
    return 2;
  }
  std::string input;
  if (!velotool::read_file(files[0], &input)) return 2;
  const svgscene::ParseResult parsed = svgscene::parse(input);
  const std::string output = svgscene::to_text(parsed.root);
  if (output == input) {
    std::printf("identical: %zu bytes, %zu nodes\n", input.size(), svgscene::count_nodes(parsed.root));
    return 0;
  }
  size_t at = 0;
  while (at < input.size() && at < output.size() && input[at] == output[at]) ++at;
  std::printf("differs at offset %zu (input %zu bytes, output %zu bytes)\n", at, input.size(), output.size());
  return 1;
}

}  // namespace

VELOTOOL_COMMAND("svg-roundtrip",
                 "svg-roundtrip FILE.svg   parse and write back; exit 0 when byte-identical, else 1 and the first differing offset",
                 run_svg_roundtrip);
