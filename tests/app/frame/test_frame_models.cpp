// The window layer's numbers, checked without a display: the accent colour maths against
// Python's colorsys, stored placements, the first size and cascade of windows, the icon table
// against the Material Icons font and its name list, the key table and the menu tree.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/frame/frame.h"
#include "app/frame/internal.h"
#include "app/frame/qt/frame_qt.h"
#include "common/shell.h"

using namespace velowinui;

namespace {

// Where the Debian package installs the font and its style sheet. The glyph test skips if the font
// cannot be opened, but once it is there the style sheet must be readable too.
const char* kMaterialFont = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
const char* kMaterialCss = "/usr/share/fonts-material-design-icons-iconfont/css/material-design-icons.css";

}  // namespace

// -- Colour maths

TEST(FrameTheme, LightnessShiftsOfThePartHold) {
  // Worked through: the largest and smallest channels 231 and 15 give lightness 123/255 = 0.482,
  // plus 2 points 0.502. With the saturation kept at 0.878 the largest becomes 239.5, rounded to
  // 240 = F0, and the smallest 16.7, rounded to 17 = 11.
  EXPECT_EQ(adjust_lightness(0xFFE71A0F, 2), 0xFFF01C11u);  // the dark theme's accent base
  EXPECT_EQ(adjust_lightness(0x00E71A0F, 2), adjust_lightness(0xFFE71A0F, 2)) << "alpha is ignored";
  // Grey has no saturation, so after the shift all three channels must still be equal.
  const std::uint32_t grey = adjust_lightness(0xFF808080, 10);
  EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
  EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
  // Lightness stops at 97 % and 3 %.
  EXPECT_EQ(adjust_lightness(0xFFFFFFFF, 50), adjust_lightness(0xFFFFFFFF, 5)) << "clamped at 0.97";
  // 0.97 x 255 = 247.35, rounded to 247; the lower stop on the next line is 0.03 x 255 = 7.65,
  // rounded to 8.
  EXPECT_EQ(adjust_lightness(0xFFFFFFFF, 50) & 0xFF, 247u);
  EXPECT_EQ(adjust_lightness(0xFF000000, -50) & 0xFF, 8u);
}

TEST(FrameTheme, LightnessMatchesPythonColorsys) {
  if (!testshell::tool_exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  struct Case {
    std::uint32_t argb;
    // In percentage points of lightness, not as a factor: 6 adds 0.06.
    double change;
  };
  const Case cases[] = {{0xFFE71A0F, 0},   {0xFFE71A0F, 6},  {0xFFE71A0F, -18}, {0xFFE71A0F, 18}, {0xFFF01C11, 12},
                        {0xFF0A84FF, -6},  {0xFF10FF20, 30}, {0xFF2020C0, -40}, {0xFF7F7F80, 1},  {0xFFFF0000, 25},
                        {0xFF00FFFF, -25}, {0xFF123456, 50}, {0xFFFEDCBA, -60}, {0xFF808000, 3}};
  std::string args;
  // Each case becomes one decimal argument, the first being "4293335567:0.000000", which the
  // script splits at the colon.
  for (const Case& c : cases) args += " " + std::to_string(c.argb) + ":" + std::to_string(c.change);
  // Python's HLS conversion stands as the referee; halves round away from zero as the Part says.
  const std::string script =
      "import colorsys,sys\n"
      "for a in sys.argv[1:]:\n"
      "  v,c=a.split(\":\");v=int(v);c=float(c)\n"
      "  r,g,b=((v>>16)&255)/255,((v>>8)&255)/255,(v&255)/255\n"
      "  h,l,s=colorsys.rgb_to_hls(r,g,b)\n"
      "  l=min(max(l+c/100,0.03),0.97)\n"
      "  r,g,b=colorsys.hls_to_rgb(h,l,s)\n"
      "  f=lambda x:int(min(max(x,0),1)*255+0.5)\n"
      "  print(0xFF000000+f(r)*65536+f(g)*256+f(b))\n";
  // The script prints one number per argument in the same order, so the loop below can read its
  // output in step with the cases.
  const std::string out = testshell::capture("/usr/bin/python3 -c " + testshell::q(script) + args);
  std::istringstream in(out);
  for (const Case& c : cases) {
    unsigned long expected = 0;
    // Output that is too short, or a Python error, stops the test here instead of comparing with a
    // stale number.
    ASSERT_TRUE(in >> expected) << out;
    const std::uint32_t got = adjust_lightness(c.argb, c.change);
    // Channels are compared one by one with a tolerance of 1, since two floating-point routes may
    // fall on different sides of a half. Alpha is left out.
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(double((got >> shift) & 0xFF), double((expected >> shift) & 0xFF), 1.0)
          << std::hex << c.argb << " " << std::dec << c.change;
  }
}

TEST(FrameTheme, BrushesKeepTheirIdentityAndOpacityAcrossThemes) {
  // Replaces the accent colours that the later lookups read. This is state of the whole process,
  // so the test loads the light set again at its end.
  load_accent_colors(false);
  const auto light = theme_brush("AccentFillColorSecondaryBrush");
  ASSERT_TRUE(light.has_value());
  EXPECT_DOUBLE_EQ(light->opacity, 0.9);
  EXPECT_EQ(light->argb, adjust_lightness(kAccentBase, -6));
  load_accent_colors(true);
  const auto dark = theme_brush("AccentFillColorSecondaryBrush");
  ASSERT_TRUE(dark.has_value());
  // The theme change recolours the brush under the same identity; only argb differs between the
  // two lookups.
  EXPECT_EQ(dark->identity, light->identity);
  EXPECT_DOUBLE_EQ(dark->opacity, 0.9);
  // Two shifts, not one of 14: the dark base is rounded to whole bytes after the first, and the
  // second starts from those bytes.
  EXPECT_EQ(dark->argb, adjust_lightness(adjust_lightness(kAccentBase, 2), 12));
  EXPECT_EQ(theme_color_hex("SystemAccentColor"), "FFF01C11");
  // A colour key is no brush; a brush key has no colour hex.
  EXPECT_FALSE(theme_brush("SystemAccentColor").has_value());
  // The two failures differ: a key that exists but is a brush gives a transparent zero colour, an
  // unknown key gives an empty string.
  EXPECT_EQ(theme_color_hex("AccentFillColorDefaultBrush"), "00000000");
  EXPECT_EQ(theme_color_hex("NoSuchKey"), "");
  load_accent_colors(false);
  EXPECT_EQ(theme_color_hex("SystemAccentColor"), "FFE71A0F");
}

TEST(FrameTheme, SnapshotJsonKeepsTheDumpsKeyOrder) {
  // Fields not set here appear in the expected text with their defaults, and numbers carry four
  // decimals. As the whole text is compared, a new or moved field must be changed here too.
  ThemeSnapshot s;
  s.dark = true;
  s.accent = "FFF01C11";
  s.icon_font = "Material Icons";
  s.scale = 1.5;
  s.dpi = 144;
  EXPECT_EQ(theme_snapshot_json(s),
            "{\"dark\":true,\"accent\":\"FFF01C11\",\"accent_light3\":\"\",\"accent_dark3\":\"\",\"accent_brush\":\"\","
            "\"palette_accent\":\"\",\"mica\":false,\"win10\":false,\"caption_custom\":false,\"icon_font\":\"Material "
            "Icons\",\"scale\":1.5000,\"dpi\":144.0000,\"right_inset_px\":0.0000}");
}

// -- Placement, first size and cascade

TEST(FramePlacement, StoredValues) {
  // The text is left, top, width, height and the maximized flag, while the rectangle holds edges:
  // "100,50,1000,700,0" gives right 100 + 1000 = 1100 and bottom 50 + 700 = 750.
  struct Case {
    const char* text;
    bool valid;
    PixelRect rect;
    bool maximized;
  };
  // The limits of 200 by 150 are themselves allowed. A blank after a comma, a missing field and an
  // extra field each reject the whole text, and a negative left edge is fine for a monitor to the
  // left of the main one.
  const Case cases[] = {
      {"100,50,1000,700,0", true, {100, 50, 1100, 750}, false},
      {"-1920,0,800,600,1", true, {-1920, 0, -1120, 600}, true},
      {"100,50,199,700,1", false, {}, false},  // narrower than 200
      {"100,50,200,149,0", false, {}, false},  // lower than 150
      {"100,50,200,150,0", true, {100, 50, 300, 200}, false},
      {"100, 50,1000,700,0", false, {}, false},
      {"100,50,1000,700", false, {}, false},
      {"100,50,1000,700,0,9", false, {}, false},
      {"", false, {}, false},
      {"a,b,c,d,e", false, {}, false},
      {"2147483000,0,1000,700,0", false, {}, false},  // its right edge would overflow
  };
  for (const Case& c : cases) {
    // Values that no valid case yields, so a rejected text that still wrote to the rectangle is
    // noticed.
    PixelRect r{1, 2, 3, 4};
    bool m = true;
    EXPECT_EQ(parse_placement(c.text, &r, &m), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(r, c.rect) << c.text;
      EXPECT_EQ(m, c.maximized) << c.text;
      // Formatting must turn edges back into width and height and give exactly the stored text.
      EXPECT_EQ(format_placement(r, m), c.text) << "round trip";
    } else {
      EXPECT_EQ(r, (PixelRect{1, 2, 3, 4})) << "untouched: " << c.text;
    }
  }
}

TEST(FramePlacement, FittingIntoTheWorkArea) {
  const PixelRect work{0, 0, 1920, 1040};
  struct Case {
    PixelRect in, out;
  };
  // Moving comes before shrinking: a window 1000 wide whose left edge is at 3000 keeps its width
  // and ends at the right edge, 1920 - 1000 = 920. Only one larger than the work area loses size.
  const Case cases[] = {
      {{100, 50, 1100, 750}, {100, 50, 1100, 750}},
      {{3000, 50, 4000, 750}, {920, 50, 1920, 750}},      // moved back onto the monitor
      {{-500, -20, 500, 680}, {0, 0, 1000, 700}},
      {{10, 10, 3010, 2010}, {0, 0, 1920, 1040}},         // larger than the work area
  };
  for (const Case& c : cases) {
    PixelRect r = c.in;
    fit_rect_to_work_area(r, work);
    EXPECT_EQ(r, c.out);
  }
}

TEST(FramePlacement, FirstSizeAndCascade) {
  struct Case {
    PixelRect work;
    WindowId id;
    int w, h, x, y;
  };
  // With 8 pixels of margin, window 6 has the offset 5 x 37 = 185. Horizontally 1920 - 1280 - 8 =
  // 632 pixels are free, so x = 8 + 185 = 193; vertically only 1040 - 860 - 8 = 172, so y = 8 +
  // 185 - 172 = 21. In the small area the size is the work area less 16 each way.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1, 1280, 860, 8, 8},
      {{0, 0, 1920, 1040}, 2, 1280, 860, 45, 45},     // offset 1040 x 28 / 768 = 37
      {{0, 0, 1920, 1040}, 6, 1280, 860, 193, 21},    // 185 wraps at 172 vertically, not at 632
      {{0, 0, 700, 500}, 1, 684, 484, 8, 8},
      {{0, 0, 700, 500}, 5, 684, 484, 8, 8},          // the offsets wrap modulo 8
      {{100, 40, 2020, 1080}, 1, 1280, 860, 108, 48},  // the work area's own corner
  };
  for (const Case& c : cases) {
    int w = 0, h = 0, x = 0, y = 0;
    initial_window_size(c.work, &w, &h);
    // Needs the size computed just before, because the room left over by the window decides where
    // the offsets wrap.
    cascade_position(c.id, c.work, w, h, &x, &y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(x, c.x) << "window " << c.id;
    EXPECT_EQ(y, c.y) << "window " << c.id;
  }
}

// -- The icon table against the font and its names

TEST(FrameGlyphs, EveryGlyphIsInTheMaterialIconsFont) {
  std::ifstream probe(kMaterialFont);
  if (!probe) GTEST_SKIP() << "fonts-material-design-icons-iconfont is not installed";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, kMaterialFont, 0, &face), 0);
  // The family the program asks for by name must be the one the font file declares.
  EXPECT_STREQ(face->family_name, icon_font_family());
  // The package's own name list maps each icon name to its code point.
  std::string css;
  ASSERT_TRUE(testshell::read_file(kMaterialCss, &css));
  // Group 1 is the icon name and group 2 its hexadecimal code point. The raw string needs its own
  // delimiter because the pattern itself contains a closing parenthesis followed by a quote.
  const std::regex entry(R"re(\.material-icons\.([a-z0-9_]+):before \{\s*content: "\\([0-9a-f]+)")re");
  std::map<std::string, std::uint32_t> names;
  for (std::sregex_iterator it(css.begin(), css.end(), entry), end; it != end; ++it)
    names[(*it)[1].str()] = std::uint32_t(std::stoul((*it)[2].str(), nullptr, 16));
  // If the style sheet's layout changed and the pattern matched little or nothing, this says so
  // once, before the loop blames the icon table.
  ASSERT_GT(names.size(), 1000u);
  std::size_t count = 0;
  const IconGlyph* glyphs = icon_glyphs(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const IconGlyph& g = glyphs[i];
    // FreeType answers 0 for a code point the font does not have.
    EXPECT_NE(FT_Get_Char_Index(face, g.material), 0u) << g.name;
    // Must come before names[g.name], which would insert a zero entry for an unknown name.
    ASSERT_TRUE(names.count(g.name)) << g.name << " is not a Material icon name";
    EXPECT_EQ(names[g.name], g.material) << g.name;
    if (i > 0) {
      // Strictly less, so the table is sorted by its segoe code and holds no code twice.
      EXPECT_LT(glyphs[i - 1].segoe, g.segoe) << "ascending";
    }
  }
  // The face belongs to the library, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(FrameGlyphs, CommandsAndMenusReachTheTable) {
  struct Case {
    const char* command;
    std::uint32_t segoe;
  };
  // Two commands may share one glyph, as the first two do, and a command may carry an argument
  // after its colon, as the last does.
  const Case cases[] = {{"x_zoom_fit", 0xE740},   {"performZoom:", 0xE740}, {"x_add_note", 0xE70B},
                        {"saveDocumentAs:", 0xE792}, {"x_sign_all_spots", 0xEE56}, {"x_set_page_display:facing", 0xE8A9}};
  for (const Case& c : cases) {
    EXPECT_EQ(command_segoe_glyph(c.command), c.segoe) << c.command;
    // Checks the whole chain: command to segoe code, that to the Material code point, and that to
    // UTF-8 text.
    EXPECT_EQ(command_glyph(c.command), utf8_of(material_glyph(c.segoe))) << c.command;
    // Needed beside the comparison above, which would also pass if both sides were empty.
    EXPECT_FALSE(command_glyph(c.command).empty()) << c.command;
  }
  EXPECT_EQ(command_glyph("x_no_such_command"), "");
  EXPECT_EQ(command_glyph(""), "");
  // The menu tree's defaults per top-level menu and named submenu are in the table too.
  for (std::uint32_t g : {0xE8A5u, 0xE70Fu, 0xE7C3u, 0xE8B3u, 0xE890u, 0xE8A9u, 0xE897u, 0xE8E5u, 0xE898u, 0xE891u, 0xE75Cu})
    EXPECT_NE(material_glyph(g), 0u) << std::hex << g;
}

// -- Keys

TEST(FrameKeys, QtKeysAsWindowsVirtualKeys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int vk;
  };
  // Qt reports the character typed, while the virtual key names the key: Shift+1 arrives as
  // Key_Exclam and must give '1'. The keypad modifier picks another code for the same Qt key, so
  // Key_Plus is 0xBB on the main block and VK_ADD on the keypad. Function keys count from 0x70: F5
  // is 0x70 + 4 = 0x74 and F24 is 0x70 + 23 = 0x87. An unknown key gives 0.
  const Case cases[] = {
      {Qt::Key_A, {}, 'A'},
      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_7, {}, '7'},
      {Qt::Key_Exclam, Qt::ShiftModifier, '1'},  // shifted digits name their key
      {Qt::Key_ParenRight, Qt::ShiftModifier, '0'},
      {Qt::Key_Equal, {}, 0xBB},
      {Qt::Key_Plus, Qt::ShiftModifier, 0xBB},
      {Qt::Key_BracketLeft, {}, 0xDB},
      {Qt::Key_BraceRight, Qt::ShiftModifier, 0xDD},
      {Qt::Key_Semicolon, {}, 0xBA},
      {Qt::Key_Minus, {}, 0xBD},
      {Qt::Key_Apostrophe, {}, 0xDE},
      {Qt::Key_QuoteLeft, {}, 0xC0},
      {Qt::Key_Backslash, {}, 0xDC},
      {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
      {Qt::Key_Asterisk, Qt::KeypadModifier, VK_MULTIPLY},
      {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
      {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT},
      {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
      {Qt::Key_PageDown, {}, VK_NEXT},
      {Qt::Key_PageUp, {}, VK_PRIOR},
      {Qt::Key_Home, {}, VK_HOME},
      {Qt::Key_F5, {}, 0x74},
      {Qt::Key_F24, {}, 0x87},
      {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
      {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
      {Qt::Key_unknown, {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vk_from_qt_key(c.key, c.mods), c.vk) << std::hex << c.key;
}

TEST(FrameKeys, WhichKeysMayStillTypeACharacter) {
  // Tests the ends of the ranges; the second list holds their neighbours, such as 0xC1 just after
  // 0xC0 and 0xDA just before 0xDB. VK_SEPARATOR lies between VK_ADD and VK_SUBTRACT, yet does not
  // count. The list type is spelled out because char and int mixed in bare braces cannot be
  // deduced.
  for (int vk : std::initializer_list<int>{' ', '0', '9', 'A', 'Z', VK_NUMPAD0, VK_MULTIPLY, VK_ADD, VK_SUBTRACT, VK_DECIMAL, VK_DIVIDE, 0xBA,
                 0xC0, 0xDB, 0xDF, 0xE2})
    EXPECT_TRUE(is_character_key(vk)) << vk;
  for (int vk : std::initializer_list<int>{VK_SEPARATOR, VK_LEFT, VK_DELETE, VK_F1, VK_RETURN, VK_TAB, VK_SHIFT, 0xC1, 0xDA, 0xE1})
    EXPECT_FALSE(is_character_key(vk)) << vk;
  // 16 to 18 are Shift, Ctrl and Alt, 160 to 165 their left and right forms; the next line tries
  // the codes just outside both ranges.
  for (int vk : {16, 17, 18, 160, 165}) EXPECT_TRUE(is_modifier_key(vk)) << vk;
  for (int vk : {15, 19, 159, 166}) EXPECT_FALSE(is_modifier_key(vk)) << vk;
}

// -- Menus

TEST(FrameMenus, ModelStatesAndGeneration) {
  MenuModel bar;
  auto file = bar.append_submenu("&File");
  MenuItem open;
  open.id = 10;
  open.text = "&Open\xE2\x80\xA6\tCtrl+O";
  file->append(open);
  // Taken after the append, so that only the graying below can account for a higher number.
  const std::uint64_t before = bar.generation();
  // The bar finds items inside its submenus. 0 means present with no flags, and -1 means no such
  // item, so callers must test for -1 before reading flags.
  EXPECT_EQ(bar.state(10), 0);
  EXPECT_EQ(bar.state(11), -1);
  EXPECT_EQ(bar.state(0), -1);
  EXPECT_TRUE(file->set_grayed(10, true));
  EXPECT_GT(bar.generation(), before) << "a submenu's change moves its bar";
  EXPECT_EQ(bar.state(10), MF_GRAYED);
  const std::uint64_t same = bar.generation();
  // True says that the item was found, not that anything changed; an unknown id, like 99 below,
  // gives false.
  EXPECT_TRUE(bar.set_grayed(10, true));
  EXPECT_EQ(bar.generation(), same) << "no change, no move";
  EXPECT_FALSE(bar.set_checked(99, true));
  // A doubled ampersand stands for a literal one, a single one only marks the mnemonic and is
  // dropped, and the text from the tab on is the accelerator.
  EXPECT_EQ(clean_menu_label("&Save && Close\tCtrl+S"), "Save & Close");
  EXPECT_EQ(clean_menu_label("Bring To &Front\tCtrl+]"), "Bring To Front");
  EXPECT_EQ(menu_accelerator_text("Bring To &Front\tCtrl+]"), "Ctrl+]");
}

TEST(FrameMenus, TreeKindsTitlesGlyphsAndPaths) {
  MenuModel bar;
  auto file = bar.append_submenu("&File");
  auto recent = file->append_submenu("Open &Recent");
  MenuItem r;
  r.id = 30000;
  r.text = "a.pdf";
  recent->append(r);
  file->append_separator();
  auto view = bar.append_submenu("&View");
  MenuItem single;
  single.id = 211;
  single.text = "Single";
  single.checked = true;
  view->append(single);
  MenuItem toggle;
  toggle.id = 212;
  toggle.text = "Pages &palette";
  toggle.grayed = true;
  view->append(toggle);
  MenuItem window;
  window.id = 31001;
  window.text = "doc.pdf";
  view->append(window);
  // The lookup is global to the process. The first function turns an id into a command, the second
  // supplies title and accelerator, and the two left empty are not needed here.
  set_menu_command_lookup({[](std::uint32_t id) -> std::string {
                             return id == 211 ? "x_set_page_display:single" : id == 212 ? "x_toggle_pages_palette" : "";
                           },
                           [](std::uint32_t id, std::string* title, std::string* accel) {
                             // False makes the tree fall back on the item's own text, which is
                             // what item 212 tests below.
                             if (id != 211) return false;
                             *title = "Single Page";
                             *accel = "Ctrl+1";
                             return true;
                           },
                           {},
                           {}});
  const std::vector<MenuNode> tree = build_menu_tree(bar);
  // Cleared before the first assertion, since a failing ASSERT leaves the test at once and would
  // otherwise leave the lookup installed for the tests that follow.
  set_menu_command_lookup({});
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].title, "File");
  EXPECT_EQ(tree[1].top_index, 1);
  ASSERT_EQ(tree[0].children.size(), 2u);
  const MenuNode& sub = tree[0].children[0];
  EXPECT_EQ(sub.kind, kMenuSubmenu);
  // Paths join the cleaned titles, without the mnemonic marks.
  EXPECT_EQ(sub.path, "File > Open Recent");
  EXPECT_EQ(sub.glyph, glyph_text(0xE8E5));
  EXPECT_EQ(sub.children.at(0).path, "File > Open Recent > a.pdf");
  EXPECT_EQ(tree[0].children[1].kind, kMenuSeparator);
  // A separator has no title, so its path is that of the menu it stands in.
  EXPECT_EQ(tree[0].children[1].path, "File");
  const std::vector<MenuNode>& v = tree[1].children;
  ASSERT_EQ(v.size(), 3u);
  // Kind and group follow from the command that the lookup gave for the id; nothing in the menu
  // item itself says radio.
  EXPECT_EQ(v[0].kind, kMenuRadio);
  EXPECT_EQ(v[0].group, "PageDisplay");
  EXPECT_EQ(v[0].title, "Single Page");
  EXPECT_EQ(v[0].accel, "Ctrl+1");
  EXPECT_TRUE(v[0].checked);
  EXPECT_EQ(v[0].glyph, command_glyph("x_set_page_display:single"));
  EXPECT_EQ(v[1].kind, kMenuToggle);
  EXPECT_FALSE(v[1].enabled);
  EXPECT_EQ(v[1].title, "Pages palette") << "the item's own text without its mnemonic";
  EXPECT_EQ(v[2].kind, kMenuToggle) << "the Window list";
  EXPECT_EQ(v[2].glyph, glyph_text(0xE70F)) << "the default of the second menu";
}

// -- Cursor

TEST(FrameCursor, CodesShapesAndTheDumpLine) {
  // Codes 3 to 11 have shapes, with 4, 10 and 11 sharing the cross. The others tried, below, above
  // and negative, fall back to the arrow.
  const std::pair<int, int> cases[] = {{3, kCursorIBeam}, {4, kCursorCross},     {5, kCursorHand},     {6, kCursorSizeNS},
                                       {7, kCursorSizeWE}, {8, kCursorSizeNESW}, {9, kCursorSizeNWSE}, {10, kCursorCross},
                                       {11, kCursorCross}, {0, kCursorArrow},    {2, kCursorArrow},    {12, kCursorArrow},
                                       {-4, kCursorArrow}};
  for (const auto& [code, shape] : cases) EXPECT_EQ(cursor_shape_for_code(code), shape) << code;
  CursorState s;
  s.want = -3;
  s.shape = -1;
  s.applied = true;
  s.x = 10.25;
  s.y = -3.96;
  // Coordinates are printed with one decimal: 10.25 is an exact tie in binary and goes to the even
  // digit, 10.2, while -3.96 becomes -4.0. Negative codes are written as they stand.
  EXPECT_EQ(cursor_dump_text(s), "{\"want\":-3,\"shape\":-1,\"applied\":true,\"x\":10.2,\"y\":-4.0}");
}

TEST(FrameFailures, HandlerExceptionsAreReportedOnlyForWindowErrors) {
  const std::string dir = testshell::temp_dir("velo-frame-report");
  // Set before anything is logged, so that whatever goes to the data directory lands in the
  // temporary one.
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  veloui::canvas_log_clear_for_testing();
  bool reported = false;
  try {
    throw WindowError(0x80004005, "Unspecified error");
  } catch (...) {
    // The function is not given the exception, so it has to look at the one being handled; call it
    // only from inside a catch block.
    reported = report_handler_exception("Menu.Click");
  }
  EXPECT_TRUE(reported);
  ASSERT_FALSE(veloui::canvas_log_lines().empty());
  EXPECT_NE(veloui::canvas_log_lines().back().find("WinUI: handler failed: Menu.Click: 0x80004005 Unspecified error"),
            std::string::npos)
      << veloui::canvas_log_lines().back();
  EXPECT_EQ(breadcrumbs().back(), "handler failed");
  // The count before the second exception, to show that a foreign one adds no line.
  const std::size_t lines = veloui::canvas_log_lines().size();
  try {
    throw std::runtime_error("not ours");
  } catch (...) {
    reported = report_handler_exception("Menu.Click");
  }
  // False tells the caller that the exception was not dealt with and is still its own concern.
  EXPECT_FALSE(reported);
  EXPECT_EQ(veloui::canvas_log_lines().size(), lines) << "nothing logged";
  unsetenv("XDG_DATA_HOME");
  testshell::remove_dir(dir);
}

TEST(FrameDisplay, NamesThatReachNoServer) {
  // Covers an empty name, a missing number, a missing colon and trailing letters. "unix:65000" and
  // ":65001.0" have the form of real display names, the latter with a screen number, and must fail
  // because no server answers there.
  for (const char* name : {"", ":", "nohost", ":99999", ":abc", "unix:65000", ":65001.0", ":1x"})
    EXPECT_FALSE(detail::display_reachable(name)) << name;
}
