// The tree's layers point only down: no source includes a header of a higher layer, and no
// library links one. Every library folder has its own row in the table below, and a folder's
// place in the tree shows its layer: the projector (projection/) lies below editing (edit/), and
// the write-back (writeback/) above both. The services hold engines alone, below the window layer
// (their windows lie in app/); among them feedback (with the one HTTP client) lies below the
// updater, which uses it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/model/gstate.h"
#include "platform/gfx/geometry.h"
#include "scene/model/geometry.h"

namespace {

namespace fs = std::filesystem;

// One row per library folder (a folder with a CMakeLists.txt). The rank's tens are the layer,
// its units the order inside it; folders of equal rank may include each other.
struct Layer {
  const char* folder;
  int rank;
};
constexpr Layer kLayers[] = {
    {"foundation/", 0},
    {"platform/gfx/", 10},
    {"platform/ocr/", 10},
    {"pdf/model/", 20},
    {"pdf/colour/", 21},
    {"pdf/text/", 21},
    {"pdf/interp/", 22},
    {"scene/model/", 30},
    {"scene/render/", 31},
    {"projection/", 40},
    {"edit/objects/", 50},
    {"edit/save/", 50},
    {"edit/forms/", 50},
    {"edit/annotations/", 51},
    {"edit/structure/", 52},
    {"edit/signatures/", 52},
    {"edit/redact-ocr/", 52},
    {"writeback/", 60},
    {"document/", 70},
    {"convert/", 80},
    {"convert/docx-import/", 81},
    // The document host, beneath both the window (app/) and the MCP server (services/), which
    // hold their documents through it.
    {"host/", 90},
    // The services' engines lie below the window layer: their windows are app/ai/, app/feedback/
    // and app/updater/. The MCP server drives the document host.
    {"services/mcp/", 91},
    {"services/feedback/", 91},
    // The updater stages and installs through the feedback service's HTTP client, and so does the
    // AI client.
    {"services/updater/", 92},
    {"services/ai/", 92},
    {"app/canvas/", 100},
    // The window layer, over the canvas and the host.
    {"app/frame/", 101},
    // Declarative dialogs and their host, over the window layer.
    {"app/dialogs/", 102},
    // The dialog host's Qt side, which joins the dialogs' library.
    {"app/dialogs/host/", 102},
    // File exchange's window-free part (import, sheets, print queues, scripted twins): the shell's
    // opening and placing roads use its import, velotool and the window side of exchange the rest.
    {"app/exchange/engine/", 102},
    // Window states, opening and closing, menus, dumps and the scripted run: what every surface
    // above reads; layers above it reach back through the hook records it offers.
    {"app/shell/", 103},
    // Palettes and the drawing kit they share; the colour picker draws with that kit.
    {"app/palettes/", 104},
    {"app/palettes/thumbnails/", 104},
    {"app/colorpick/", 105},
    // Page and document dialogs, the signature workflow, file exchange.
    {"app/operations/", 106},
    // Sound capture, import and playback of the Record Sound dialog, Qt-free.
    {"app/operations/audio/", 106},
    {"app/signatures/", 106},
    // The signature workflow's window-facing half (sheets, palette) over its pictures and library.
    {"app/signatures/ui/", 107},
    {"app/exchange/", 106},
    // The AI consoles on the palette framework, above the client and views they draw; the feedback
    // sheet and palette, and the updater's offers and progress sheet, on the dialog and palette
    // frameworks, above the services they show.
    {"app/ai/", 108},
    {"app/feedback/", 108},
    {"app/updater/", 108},
    // Settings, welcome and information windows read the AI client and the MCP server.
    {"app/surfaces/", 109},
    // The find controller and its search over a document, without the toolkit (velotool links it).
    {"app/commands/core/", 110},
    // Command handlers and hook bodies call into every surface and service.
    {"app/commands/", 111},
    // Header, status bar, pages pane and find bar read the action-bar model and the find controller.
    {"app/panels/", 112},
    {"tools/velotool/", 120},
    // The program entry sits above everything it starts.
    {"app/main/", 130},
};

// The layer of a path relative to the source root (the longest matching folder names it); -1
// for a path outside every layer.
int layer_of(const std::string& path) {
  int rank = -1;
  size_t best = 0;
  for (const Layer& l : kLayers) {
    const std::string p = l.folder;
    if (path.compare(0, p.size(), p) == 0 && p.size() > best) {
      best = p.size();
      rank = l.rank;
    }
  }
  return rank;
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The top folders the table's rows lie in ("edit/" for "edit/forms/").
std::set<std::string> layered_roots() {
  std::set<std::string> roots;
  for (const Layer& l : kLayers) {
    const std::string folder = l.folder;
    roots.insert(folder.substr(0, folder.find('/') + 1));
  }
  return roots;
}

// Every source and CMake file below the layered roots, relative to the source root.
std::vector<std::string> layered_files(const fs::path& root) {
  std::vector<std::string> out;
  for (const std::string& top : layered_roots()) {
    if (!fs::is_directory(root / top)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext == ".h" || ext == ".cpp" || ext == ".c" || e.path().filename() == "CMakeLists.txt")
        out.push_back(fs::relative(e.path(), root).generic_string());
    }
  }
  return out;
}

// The rows and the library folders are one to one: each folder holding a CMakeLists.txt below a
// layered root or named in the top CMakeLists.txt's VELO_FOLDERS has its own row, each row is such
// a folder, and every source lies in a row's folder.
TEST(Layering, EveryLibraryFolderHasItsOwnRow) {
  const fs::path root = VELO_SOURCE_DIR;
  std::set<std::string> rows;
  for (const Layer& l : kLayers) EXPECT_TRUE(rows.insert(l.folder).second) << "two rows for " << l.folder;

  std::set<std::string> folders;
  std::vector<std::string> outside;
  for (const std::string& file : layered_files(root)) {
    if (fs::path(file).filename() == "CMakeLists.txt")
      folders.insert(fs::path(file).parent_path().generic_string() + "/");
    else if (layer_of(file) < 0)
      outside.push_back(file);
  }
  const std::string top = read_text(root / "CMakeLists.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(top, m, std::regex(R"re(set\(VELO_FOLDERS([^)]*)\))re")));
  const std::string listed = std::regex_replace(m[1].str(), std::regex("#[^\n]*"), "");
  const std::regex word_re(R"re([\w./-]+)re");
  for (std::sregex_iterator it(listed.begin(), listed.end(), word_re), end; it != end; ++it)
    folders.insert(it->str() + "/");

  std::vector<std::string> without_row, without_folder;
  std::set_difference(folders.begin(), folders.end(), rows.begin(), rows.end(), std::back_inserter(without_row));
  std::set_difference(rows.begin(), rows.end(), folders.begin(), folders.end(), std::back_inserter(without_folder));
  EXPECT_TRUE(without_row.empty()) << "library folders without a row: " << ::testing::PrintToString(without_row);
  EXPECT_TRUE(without_folder.empty()) << "rows without a library folder: " << ::testing::PrintToString(without_folder);
  EXPECT_TRUE(outside.empty()) << "sources outside every library folder: " << ::testing::PrintToString(outside);
}

TEST(Layering, NoIncludePointsUp) {
  const fs::path root = VELO_SOURCE_DIR;
  const std::regex include_re(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<std::string> found;
  size_t checked = 0;
  for (const std::string& file : layered_files(root)) {
    if (file.size() > 14 && file.compare(file.size() - 14, 14, "CMakeLists.txt") == 0) continue;
    ++checked;
    const int own = layer_of(file);
    std::istringstream in(read_text(root / file));
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_re)) continue;
      const int target = layer_of(m[1].str());
      if (target > own) found.push_back(file + " includes " + m[1].str());
    }
  }
  EXPECT_GT(checked, 100u);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST(Layering, NoLibraryLinksUp) {
  const fs::path root = VELO_SOURCE_DIR;
  const std::regex library_re(R"re(velo_library\(\s*(\w+)([^)]*)\))re");
  const std::regex dep_re(R"re(\bvelo_\w+)re");
  // Each library's layer, from the folder that declares it.
  std::vector<std::pair<std::string, int>> libraries;
  std::vector<std::pair<std::string, std::string>> deps;  // (folder, dependency)
  for (const std::string& file : layered_files(root)) {
    if (fs::path(file).filename() != "CMakeLists.txt") continue;
    const std::string text = read_text(root / file);
    std::smatch m;
    if (!std::regex_search(text, m, library_re)) continue;
    libraries.emplace_back(m[1].str(), layer_of(file));
    const std::string args = m[2].str();
    for (std::sregex_iterator it(args.begin(), args.end(), dep_re), end; it != end; ++it)
      deps.emplace_back(file, it->str());
  }
  ASSERT_GT(libraries.size(), 10u);
  std::vector<std::string> found;
  for (const auto& [file, dep] : deps)
    for (const auto& [name, rank] : libraries)
      if (name == dep && rank > layer_of(file)) found.push_back(file + " links " + dep);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// Qt lives in the window layer and the dialog host only (and in their test folders and the widget
// tests of the layers above): everything
// else reaches the windows through app/frame's portable headers, which include no Qt either.
bool qt_allowed(const std::string& path) {
  for (const char* prefix : {"app/frame/qt/", "app/frame/controls/", "app/dialogs/host/", "tests/app/frame/",
                             "tests/app/dialogs/host/"})
    if (path.rfind(prefix, 0) == 0) return true;
  // Widget tests of any layer drive its windows with QtTest (tests/app/<folder>/widgets/).
  if (path.rfind("tests/", 0) == 0 && path.find("/widgets/") != std::string::npos) return true;
  // The layer's own sources (not its headers).
  if (path.rfind("app/frame/", 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".cpp") == 0) return true;
  return false;
}

TEST(Layering, QtStaysInTheWindowLayerAndTheDialogHost) {
  const fs::path root = VELO_SOURCE_DIR;
  // <QWidget>, <QtCore/QString>, <QtWidgets>, <qglobal.h> ...
  const std::regex qt_re(R"re(^\s*#\s*include\s*[<"](Qt[A-Za-z]*(/|>)|Q[A-Z][A-Za-z0-9]*>|q[a-z0-9]*\.h>))re");
  const std::regex private_re(R"re(^\s*#\s*include\s*"app/frame/qt/)re");
  const std::regex link_re(R"re(\bQt6::)re");
  std::vector<std::string> found;
  size_t checked = 0;
  for (const char* top : {"foundation", "platform", "pdf", "scene", "projection", "edit", "document", "convert", "host",
                          "app", "ui", "services", "tools", "tests"}) {
    const fs::path dir = root / top;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string file = fs::relative(e.path(), root).generic_string();
      if (file.find("/node_modules/") != std::string::npos) continue;
      const std::string ext = e.path().extension().string();
      const bool cmake = e.path().filename() == "CMakeLists.txt";
      if (ext != ".h" && ext != ".cpp" && ext != ".c" && !cmake) continue;
      ++checked;
      if (qt_allowed(file)) continue;
      const bool frame_file = file.rfind("app/frame/", 0) == 0 || file.rfind("app/dialogs/host/", 0) == 0;
      // The layer's portable headers keep its private side out too.
      const bool portable_header = file.rfind("app/frame/", 0) == 0 && ext == ".h";
      std::istringstream in(read_text(e.path()));
      std::string line;
      while (std::getline(in, line)) {
        if (cmake) {
          if (!frame_file && std::regex_search(line, link_re)) found.push_back(file + " links " + line);
          continue;
        }
        if (std::regex_search(line, qt_re)) found.push_back(file + ": " + line);
        if ((!frame_file || portable_header) && std::regex_search(line, private_re)) found.push_back(file + ": " + line);
      }
    }
  }
  EXPECT_GT(checked, 100u);
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// One affine geometry: the names each layer uses are one type.
static_assert(std::is_same_v<svgscene::Mat3, gfx::Matrix>);
static_assert(std::is_same_v<pdfc::Matrix, gfx::Matrix>);
static_assert(std::is_same_v<svgscene::Point, gfx::Point>);

}  // namespace
