// velotool t1cff: converts a Type 1 font program (PFB or PFA) into a bare CFF font, the
// way embedded Type 1 fonts are converted for drawing and editing.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/atomic_file.h"
#include "pdf/text/type1_to_cff.h"
#include "tools/velotool/command.h"

namespace {

int run_t1cff(const std::vector<std::string>& args) {
  std::string out_path;
  const bool has_out = velotool::take_option(args, "-o", &out_path);
  const auto files = velotool::positionals(args, {"-o"});
  if (!has_out || out_path.empty() || files.size() != 1) {
    std::fprintf(stderr, "usage: velotool t1cff FONTFILE -o OUT.cff\n");
    return 2;
  }
  std::string bytes;
  if (!velotool::read_file(files[0], &bytes)) return 2;
  const pdfp::Type1Conversion conv = pdfp::convert_type1(bytes.data(), bytes.size());
  if (!conv.ok) {
    std::fprintf(stderr, "t1cff: %s\n", conv.error.c_str());
    return 1;
  }
  std::string error;
  // Replaced atomically, so a reader never sees half a font.
  if (!velo::write_file_atomically(out_path, std::string(conv.cff.begin(), conv.cff.end()), &error)) {
    std::fprintf(stderr, "t1cff: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d glyphs, %d accented, %u units per em, %zu bytes\n", conv.font_name.c_str(), conv.glyph_count,
              conv.seac_count, static_cast<unsigned>(conv.units_per_em), conv.cff.size());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("t1cff", "t1cff FONTFILE -o OUT.cff   convert a Type 1 font (PFB or PFA) to a bare CFF font", run_t1cff);
