#include "tools/velotool/command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>

#include "document/document.h"
#include "foundation/atomic_file.h"
#include "edit/forms/value_appearance.h"
#include "foundation/allocator.h"
#include "pdf/interp/shared_images.h"
#include "pdf/interp/widget_appearance.h"

namespace velotool {
namespace {
std::vector<Command>& registry() {
  static std::vector<Command> commands;
  return commands;
}

int usage() {
  auto cmds = registry();
  std::sort(cmds.begin(), cmds.end(), [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  std::fprintf(stderr, "usage: velotool <command> [args]   (pages count from 1 in every command)\n");
  std::fprintf(stderr, "  (edit steps and JSON output name a colour \"color\"; a step keyed \"colour\" is refused)\n");
  for (const auto& c : cmds) std::fprintf(stderr, "  %s\n", c.usage);
  return 2;
}
}  // namespace

bool register_command(const Command& cmd) {
  registry().push_back(cmd);
  return true;
}

const Command* find_command(const std::string& name) {
  for (const auto& c : registry())
    if (name == c.name) return &c;
  return nullptr;
}

bool take_option(const std::vector<std::string>& args, const std::string& flag, std::string* value) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) {
      if (value) *value = args[i + 1];
      return true;
    }
  }
  return false;
}

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

std::vector<std::string> positionals(const std::vector<std::string>& args,
                                     const std::vector<std::string>& options_with_value) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(options_with_value.begin(), options_with_value.end(), a) != options_with_value.end()) {
      ++i;
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') continue;
    if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.') continue;
    out.push_back(a);
  }
  return out;
}

bool read_file(const std::string& path, std::string* bytes) {
  // What killed saves of this file left beside it goes when it is opened, as in the window.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) velo::sweep_dead_leftovers(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velotool: cannot read %s\n", path.c_str());
    return false;
  }
  // One read into a string of the file's size: a stream copy grows and copies the text some
  // twenty times over for a file of a few megabytes.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size <= 0 || !in) {
    std::ostringstream ss;  // not seekable, or sized 0 as /proc files are: read as it comes
    in.clear();
    ss << in.rdbuf();
    *bytes = ss.str();
    return true;
  }
  bytes->assign(static_cast<std::size_t>(size), '\0');
  in.read(bytes->data(), size);
  bytes->resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    std::fprintf(stderr, "velotool: cannot read %s\n", path.c_str());
    return false;
  }
  return true;
}

bool read_document_file(const std::string& path, velo::FileBytes* bytes) {
  if (velo::Document::readDocumentFile(path, bytes)) return true;
  // Not a regular file (a pipe, /proc): read as it comes.
  std::string read;
  if (!read_file(path, &read)) return false;
  *bytes = std::move(read);
  return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
  // A pipe or a device named for output (/dev/stdout) is written as it is; a file is replaced
  // as every save replaces it, keeping what it had, and never left half-written.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  std::string error;
  if (velo::write_file_atomically(path, bytes, &error)) return true;
  std::fprintf(stderr, "velotool: %s\n", error.c_str());
  return false;
}

namespace {
std::string process_command;  // the command named on the command line
}  // namespace

void end_process_after(const char* command, int code) {
  if (process_command != command) return;
  std::fflush(nullptr);
  std::_Exit(code);
}

bool parse_int(const std::string& s, long long lo, long long hi, long long* out) {
  long long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_number(const std::string& s, double* v) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, *v);
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace velotool

int main(int argc, char** argv) {
  const std::string name = argc >= 2 ? argv[1] : "";
  // The allocator is tuned for editing gestures (foundation/allocator.h). The window leaves the C
  // library's defaults, and so do the commands that stand for its page drawing and thumbnails.
  // A render runs with the huge-page heap, its reserve wide enough for the parse of a large file:
  // a page whose file packs 65,000 objects in one stream drew in 0.88 s instead of 1.16 s, most
  // of it the parse first-touching 300 MB a small page at a time; over a hundred pages of the
  // pdfjs corpus the median whole run took 0.92x as long, the peak 1 MB more.
  if (name == "render") {
    velo::tune_allocator(1024);
  } else if (name != "render-times" && name != "doc") {
    velo::tune_allocator();
  }
  // Finished images are kept for the window, whose canvas and thumbnails draw the same pages
  // again. A render or a script draws its pages one after another, and the images kept would
  // only hold memory: a 526-page book peaked 70 MB higher rendered, 33 MB as thumbnails.
  if (name == "render" || name == "doc") pdfi::shared_images().set_budget(0);
  if (argc < 2) return velotool::usage();
  // A write past the file-size limit must fail and be reported, the new file removed and the old
  // one kept, not end the process halfway (every command's writes, as in the window).
  if (struct sigaction current {}; sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
  // Pages show the values of text fields that carry no appearance of their own, as in the window.
  pdfi::set_widget_appearance_builder(pdfform::value_appearance);
  velotool::process_command = name;
  if (name == "help" || name == "--help" || name == "-h") return velotool::usage();
  if (const velotool::Command* c = velotool::find_command(name))
    return c->run(std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "velotool: unknown command '%s'\n", name.c_str());
  return velotool::usage();
}
