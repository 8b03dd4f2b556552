// The documents of the Help and Credits windows: ordered lists of typed text blocks (titles,
// headings, paragraphs, bullets, two-column rows, gaps) that the windows lay out top to bottom.
// The Help document weaves three live lists into a fixed outline: the canvas tools with their
// letters, the keyboard shortcuts read from the menu bar and a summary of each menu. Both are
// built afresh on every request.
//
// Qt-free. User-interface thread (the live lists read the menu model).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/surfaces/menu_snapshot.h"

namespace velowin {

enum InfoBlockKind : std::int32_t {
  kInfoTitle = 0,
  kInfoHeading = 1,
  kInfoSubheading = 2,
  kInfoParagraph = 3,
  kInfoBullet = 4,
  kInfoRow = 5,
  kInfoSpacer = 6,
};

struct InfoBlock {
  InfoBlock() = default;
  InfoBlock(std::int32_t k, std::u16string t, std::u16string d = {}) : kind(k), text(std::move(t)), detail(std::move(d)) {}
  std::int32_t kind = kInfoParagraph;
  std::u16string text;
  std::u16string detail;  // rows only
};

using ToolList = std::vector<std::pair<std::u16string, std::u16string>>;

std::vector<InfoBlock> help_page(const std::vector<MenuSnapshotTop>& menus, const ToolList& tools,
                                 const std::u16string& product, const std::u16string& version,
                                 const std::u16string& build);
std::vector<InfoBlock> credits_page(const std::u16string& product, const std::u16string& version,
                                    const std::u16string& build);

// The canvas tools in the shell's order: (translated name, key letter or empty).
ToolList canvas_tool_list();
// The documents of the running program: the live menu and tools, "Velomark", "26.14", "17".
std::vector<InfoBlock> help_document();
std::vector<InfoBlock> credits_document();

}  // namespace velowin
