// velotool t1cff: converts a Type 1 font program (PFB or PFA) into a bare CFF font, the
// way embedded Type 1 fonts are converted for drawing and editing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/text/type1_to_cff.h"
#include "tools/velotool/command.h"

namespace {

// Writes the bytes to a new file beside the target (opened exclusively), then renames it
// over the target, so a reader never sees half a font.
bool write_file_atomically(const std::string& target, const std::vector<std::uint8_t>& bytes, std::string* error) {
  std::string tmp = target + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = std::string("cannot create a file beside ") + target + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot write ") + target + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(name.data());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  struct stat st{};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(name.data(), target.c_str()) != 0) {
    *error = std::string("cannot replace ") + target + ": " + std::strerror(errno);
    ::unlink(name.data());
    return false;
  }
  return true;
}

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
  if (!write_file_atomically(out_path, conv.cff, &error)) {
    std::fprintf(stderr, "t1cff: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d glyphs, %d accented, %u units per em, %zu bytes\n", conv.font_name.c_str(), conv.glyph_count,
              conv.seac_count, static_cast<unsigned>(conv.units_per_em), conv.cff.size());
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("t1cff", "t1cff FONTFILE -o OUT.cff   convert a Type 1 font (PFB or PFA) to a bare CFF font", run_t1cff);
