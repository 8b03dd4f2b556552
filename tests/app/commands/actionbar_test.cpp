// The action bar's model: tabs and entries, short labels, the stored tab and each tab's tool,
// readouts, page buttons and fields, zoom presets, the signature badge and popovers, the fonts
// popover and the symbol table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/actionbar.h"
#include "app/frame/glyphs.h"
#include "common/shell.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

using namespace veloui;

// Fixture shared by the tests. It redirects settings into a temporary directory, so a tab or tool
// stored by one test cannot reach another, and it collects what the bars' hooks report in two
// lists.
class ActionBarTest : public ::testing::Test {
 protected:
  // The redirect has to come before any bar is used, since selecting or loading a tab goes through
  // the settings.
  void SetUp() override {
    dir_ = testshell::temp_dir("actionbar");
    settings_set_config_home_for_testing(dir_);
  }
  void TearDown() override {
    // Settings leave the directory before it is deleted, so nothing is still directed at a removed
    // path.
    settings_set_config_home_for_testing({});
    testshell::remove_dir(dir_);
  }
  // A bar whose hooks record what the model asks.
  ActionBarState bar(std::vector<std::string> usable) {
    // Hooks on every bar from this helper append to the same fixture lists. A test that uses
    // several bars therefore clears a list before checking the next step, and a bar must not
    // outlive the fixture its hooks point to.
    ActionBarState b;
    b.hooks.run_command = [this](const char* c) { commands.push_back(c); };
    // The list is captured by value because the parameter is gone once bar() returns, while the
    // hook is called later.
    b.hooks.tool_usable = [usable](const char* t) {
      for (const std::string& u : usable)
        if (u == t) return true;
      return false;
    };
    b.hooks.select_tool = [this](const char* t) { selected.push_back(t); };
    return b;
  }
  std::string dir_;
  std::vector<std::string> commands, selected;
};

TEST_F(ActionBarTest, TabsAndTheirEntries) {
  // Entry counts per tab, separators included. Adding or removing an entry means changing the
  // matching number here.
  const int expected[] = {13, 7, 5, 9, 5};
  for (int t = 0; t < 5; ++t) {
    int n = -1;
    ASSERT_NE(tab_tools(t, &n), nullptr);
    EXPECT_EQ(n, expected[t]) << t;
  }
  // Starts at a nonzero value so the check below proves that an out-of-range tab writes 0 to the
  // count and doesn't just leave it alone. The count pointer itself may be null.
  int n = 7;
  EXPECT_EQ(tab_tools(5, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(tab_tools(-1, nullptr), nullptr);
  EXPECT_STREQ(actionbar_tab_name(2), "Fill & Sign");
  // An out-of-range index still gets a printable name, never null.
  EXPECT_STREQ(actionbar_tab_name(9), "Annotate");
  int tab = -1;
  EXPECT_TRUE(tab_of_tool("tool_pdf_read_select", &tab));
  EXPECT_EQ(tab, 3);
  // Reset to -1 so the next check shows that a failed lookup leaves the output untouched.
  tab = -1;
  EXPECT_FALSE(tab_of_tool("x_print", &tab));  // a command, not a tool
  EXPECT_EQ(tab, -1);
  // Separators carry nothing; every other entry has an id, a label and a known symbol.
  for (int t = 0; t < 5; ++t) {
    const ActionBarTool* e = tab_tools(t, &n);
    for (int i = 0; i < n; ++i) {
      if (e[i].kind == kActionBarSeparator) {
        EXPECT_EQ(e[i].id, nullptr);
        continue;
      }
      ASSERT_NE(e[i].id, nullptr);
      // Code point 0 is the answer for an unknown symbol, so a mistyped symbol name in the tab
      // tables fails here.
      EXPECT_NE(symbol_code_point(e[i].symbol), 0u) << e[i].id;
    }
  }
}

// Shortening drops a bracketed remark and a closing " Text" or " Markup", but not blindly: "Edit
// Text" stays whole, "Text Box" has the word in front, and " Text" would be left empty. The
// ellipsis goes only when strip is true, so "Export PDF…" gives both results.
TEST_F(ActionBarTest, ShortLabels) {
  struct Case {
    const char* label;
    bool strip;
    const char* expected;
  } cases[] = {{"Highlight Text", false, "Highlight"},      {"Strike Out Text", false, "Strike Out"},
               {"Underline Text", false, "Underline"},      {"Pencil (Draw Ink)", false, "Pencil"},
               {"Eraser (Delete Annotation)", false, "Eraser"}, {"Rectangle Markup", false, "Rectangle"},
               {"Fill (click a form field to fill it)", false, "Fill"},
               {"Place Image…", true, "Place Image"},       {"Export PDF…", false, "Export PDF…"},
               {"Export PDF…", true, "Export PDF"},         {"Text Box", false, "Text Box"},
               {"Add Link", false, "Add Link"},             {"Edit Text", false, "Edit Text"},
               {"Text", false, "Text"},                     {" Text", false, " Text"}};
  for (const Case& c : cases) EXPECT_EQ(compact_label(c.label, c.strip), c.expected) << c.label;
  EXPECT_EQ(tool_short_label("Line Markup", false), "Line");
}

TEST_F(ActionBarTest, SelectingATabRestoresItsTool) {
  ActionBarState b = bar({"tool_hand", "tool_zoom"});
  // The current tab again: no command, nothing written, no tool.
  select_actionbar_tab(b, 0);
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(selected.empty());
  // Reading with the default "absent" tells a key that was never written from one that holds an
  // empty string.
  EXPECT_EQ(settings_read_string(std::string_view("velo_actionbar_tab"), "absent"), "absent");
  // Zoom without a remembered tool: its first usable tool.
  select_actionbar_tab(b, 4);
  // Comparing the whole vector also proves the command ran exactly once.
  EXPECT_EQ(commands, std::vector<std::string>{"x_deselect_all"});
  EXPECT_EQ(selected, std::vector<std::string>{"tool_hand"});
  // The tab is stored by its name, not its index.
  EXPECT_EQ(settings_read_string(std::string_view("velo_actionbar_tab"), ""), "Zoom");
  // Remembered and usable: that tool.
  remember_tab_tool(4, "tool_zoom");
  remember_tab_tool(4, "");  // an empty id writes nothing
  selected.clear();
  // Tab 4 is current by now, and selecting the current tab does nothing, so the bar is moved away
  // first.
  b.current_tab = 0;
  select_actionbar_tab(b, 4);
  EXPECT_EQ(selected, std::vector<std::string>{"tool_zoom"});
  // Remembered but no longer usable: the first usable one.
  ActionBarState only_hand = bar({"tool_hand"});
  selected.clear();
  select_actionbar_tab(only_hand, 4);
  EXPECT_EQ(selected, std::vector<std::string>{"tool_hand"});
  // Nothing usable: no tool.
  ActionBarState none = bar({});
  selected.clear();
  select_actionbar_tab(none, 4);
  EXPECT_TRUE(selected.empty());
}

TEST_F(ActionBarTest, TheStoredTabIsReadExactly) {
  struct Case {
    const char* stored;
    // Starting from tab 1, a result of 1 means the stored text was not accepted: "fill & sign"
    // differs from the tab's name only in case, and the empty string names no tab.
    int expected;
  } cases[] = {{"Fill & Sign", 2}, {"fill & sign", 1}, {"", 1}, {"Zoom", 4}};
  for (const Case& c : cases) {
    settings_write_string(std::string_view("velo_actionbar_tab"), c.stored);
    ActionBarState b = bar({"tool_text", "tool_hand", "tool_pdf_fill_select"});
    b.current_tab = 1;
    commands.clear();
    load_actionbar_tab(b);
    EXPECT_EQ(b.current_tab, c.expected) << c.stored;
    EXPECT_TRUE(commands.empty());  // no deselect when loading
  }
  // A value longer than 512 bytes counts as absent.
  settings_write_string(std::string_view("velo_actionbar_tab"), std::string(600, 'x'));
  // The value was written through the narrow-string call and is read through the UTF-16 one; the
  // fallback comes back because 600 bytes exceed the limit of 512.
  EXPECT_EQ(read_setting_string(u"velo_actionbar_tab", u"fallback"), u"fallback");
}

TEST_F(ActionBarTest, ReadoutsPagesAndZoom) {
  // Readouts 0 to 3 form a ring, so the one after 3 is 0. An index outside it, such as 7 below,
  // takes the title "Current Tool".
  EXPECT_EQ(next_readout(3), 0);
  EXPECT_EQ(next_readout(0), 1);
  EXPECT_EQ(readout_title(2), "Undoes");
  EXPECT_EQ(readout_title(7), "Current Tool");
  EXPECT_EQ(readout_text(0, "Pan", "10 x 10 px", 3, 150), "Pan");
  EXPECT_EQ(readout_text(1, "Pan", "10 x 10 px", 3, 150), "10 x 10 px");
  EXPECT_EQ(readout_text(2, "Pan", "", 12, 150), "Undoes: 12");
  // Halves round away from zero: 66.5 becomes 67 and -0.5 becomes -1. A value far too large for an
  // integer, such as 1e300, shows as 0.
  EXPECT_EQ(readout_text(3, "Pan", "", 0, 66.5), "Zoom: 67%");
  EXPECT_EQ(readout_text(3, "Pan", "", 0, -0.5), "Zoom: -1%");
  EXPECT_EQ(readout_text(3, "Pan", "", 0, 1e300), "Zoom: 0%");

  // Actions are 0 first, 1 previous, 2 next and 3 last, over zero-based pages. The result is -1
  // when there is nowhere to go: an empty document, next or last on page 9 of 10, or an unknown
  // action such as 4.
  for (int a = 0; a < 4; ++a) EXPECT_EQ(page_nav_target(a, 0, 0), -1) << a;
  EXPECT_EQ(page_nav_target(2, 9, 10), -1);
  EXPECT_EQ(page_nav_target(3, 9, 10), -1);
  EXPECT_EQ(page_nav_target(1, 9, 10), 8);
  EXPECT_EQ(page_nav_target(0, 9, 10), 0);
  EXPECT_EQ(page_nav_target(4, 3, 10), -1);
  EXPECT_FALSE(page_nav_enabled(0, 0, 10));
  int n = 0;
  EXPECT_STREQ(page_nav_buttons(&n)[3].tooltip, "Last Page");
  EXPECT_EQ(n, 4);

  struct PageCase {
    const char* text;
    int count;
    bool ok;
    // Typed pages count from 1, unlike the navigation targets above. Spaces are dropped, so " 1 2
    // " reads as 12, and numbers are clamped into the document: 0 and -4 give 1, 99 of 10 gives
    // 10. With a count of 0 there is no upper limit, so "+7" stays 7. Letters or empty text are
    // refused.
    int page;
  } pages[] = {{" 1 2 ", 20, true, 12}, {"0", 10, true, 1}, {"99", 10, true, 10}, {"3a", 10, false, 0},
               {"", 10, false, 0},      {"-4", 10, true, 1}, {"+7", 0, true, 7}};
  for (const PageCase& c : pages) {
    int page = 0;
    EXPECT_EQ(parse_page_number(c.text, c.count, &page), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(page, c.page) << c.text;
    }
  }
  struct ZoomCase {
    const char* text;
    bool ok;
    // A comma works as the decimal point, an apostrophe as digit grouping, and a trailing percent
    // sign is ignored. Zero and negative values are refused rather than clamped.
    double value;
  } zooms[] = {{"150 %", true, 150}, {"1,5", true, 1.5}, {"0", false, 0},    {"-10", false, 0},
               {"abc", false, 0},    {"", false, 0},     {"2'000", true, 2000}, {"1e3", true, 1000}};
  for (const ZoomCase& c : zooms) {
    double v = 0;
    EXPECT_EQ(parse_zoom_percent(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // Clamping is a separate step from parsing and keeps the zoom between 6 and 1600 percent.
  EXPECT_EQ(clamp_zoom_percent(2), 6);
  EXPECT_EQ(clamp_zoom_percent(5000), 1600);
  const std::vector<ZoomPreset> presets = zoom_presets();
  ASSERT_EQ(presets.size(), 12u);
  EXPECT_EQ(presets[2].label, "66%");
  // The last two presets carry 0 and -1, which can't be real zooms, as markers; code that applies
  // a preset must test for them before using the number as a percentage.
  EXPECT_EQ(presets[10].percent, 0);
  EXPECT_EQ(presets[11].percent, -1);
  EXPECT_EQ(presets[11].label, "Fit On Screen");
  // The widest sample ("Select and Move Objects") plus 18, in device-independent pixels.
  EXPECT_GT(readout_min_width(1.0), 18 + 60);
  // The scale may shift the result only by rounding. A width left in physical pixels would roughly
  // double at 2.0 and fail.
  EXPECT_NEAR(readout_min_width(2.0), readout_min_width(1.0), 1.0);
}

TEST_F(ActionBarTest, SignatureBadgeAndPopover) {
  struct Case {
    const char* state;
    int count;
    const char* text;
    // Only "valid" and "modified" bring a colour of their own; the other states give 0. The number
    // in brackets appears for counts above one, except while checking. An unrecognised state reads
    // as not checked, but an empty one as plain "Signed".
    std::uint32_t colour;
    const char* symbol;
  } cases[] = {{"valid", 1, "Signed", 0xFF34C759, "checkmark.seal.fill"},
               {"modified", 2, "Changed since signing (2)", 0xFFFF3B30, "exclamationmark.triangle.fill"},
               {"checking", 5, "Checking signature…", 0, "signature"},
               {"unknown-signer", 3, "Signed · unknown signer (3)", 0, "signature"},
               {"malformed", 1, "Signed · not checked", 0, "signature"},
               {"", 1, "Signed", 0, "signature"}};
  for (const Case& c : cases) {
    const SignatureBadge b = signature_badge(c.state, c.count);
    EXPECT_EQ(b.text, c.text) << c.state;
    EXPECT_EQ(b.colour, c.colour) << c.state;
    EXPECT_STREQ(b.symbol, c.symbol) << c.state;
  }

  // A count of 0 wins over a filled fields array, and text that isn't JSON gives an empty popover
  // instead of an error.
  EXPECT_TRUE(signature_popover(R"({"count":0,"fields":[{"signer":"A"}]})", {}, false).rows.empty());
  EXPECT_TRUE(signature_popover("not json", {}, false).title.empty());
  // The 7 between the two objects is not a field and is skipped, and the fractional byte count is
  // cut to 1234, not rounded.
  const std::string json =
      R"({"count":2,"documentLevel":true,"fields":[{"signer":"Ann","page":2,"date":"D","coveredBytes":1234.9,)"
      R"("coversWholeFile":true},7,{"field":"Sig2"}]})";
  // One verdict for two signatures: verdicts pair with the field objects by position, so the
  // second row has none yet and must say it is still checking.
  SignatureVerdictRow v;
  v.status = "valid";
  v.summary = "Sound";
  v.signer = "Ann Example";
  v.issuer = "CA";
  const SignaturePopover p = signature_popover(json, {v}, true);
  EXPECT_EQ(p.title, "Digital Signatures");
  ASSERT_EQ(p.rows.size(), 2u);
  // The row's name comes from the JSON; the verdict's longer signer name appears only in the
  // certificate line.
  EXPECT_EQ(p.rows[0].name, "Ann");
  EXPECT_EQ(p.rows[0].page, "page 2");
  EXPECT_EQ(p.rows[0].coverage, "Covers the whole file (1234 bytes).");
  EXPECT_EQ(p.rows[0].verdict, "Sound");
  EXPECT_EQ(p.rows[0].status, 1);
  EXPECT_EQ(p.rows[0].certificate, "Certificate: Ann Example · issued by CA");
  // The third element is the second object: its own name, "Checking…", no byte range.
  EXPECT_EQ(p.rows[1].name, "Sig2");
  EXPECT_EQ(p.rows[1].verdict, "Checking…");
  EXPECT_EQ(p.rows[1].coverage, "No byte range: this field states no signed extent.");
  // rfind with position 0 can match only at the start, so this compares the beginning of the
  // footnote and leaves the rest free to change.
  EXPECT_EQ(p.footnote.rfind("Checked on this computer", 0), 0u);
  const SignaturePopover none = signature_popover(R"({"count":1,"fields":[{}]})", {}, false);
  // A field with neither signer nor field name is named by its position, counted from 1.
  EXPECT_EQ(none.rows[0].name, "Signature 1");
  EXPECT_EQ(none.title, "Digital Signature");
  EXPECT_EQ(none.footnote.rfind("These signatures were not checked", 0), 0u);

  velowin::JsonValue f;
  velowin::json_parse(R"({"coveredBytes":10,"beyondEndOfFile":true})", &f, nullptr);
  EXPECT_EQ(signature_coverage_text(f), "Byte range ends at 10, past the end of the file — the file changed after signing.");
  // Parsing into the same value replaces the old object: if beyondEndOfFile were left over, the
  // sentence below would be the previous one.
  velowin::json_parse(R"({"coveredBytes":10})", &f, nullptr);
  EXPECT_EQ(signature_coverage_text(f), "Covers the first 10 bytes: the file was updated after this signature.");
}

// The coverage sentences are whole in every language, the byte count with the language's plural
// form (Russian has three), never an English piece beside a translated one.
TEST_F(ActionBarTest, CoverageSentencesTakeTheLanguagesCountedForms) {
  // Russian picks the form by the number's ending: 21 goes with 1, 1024 with 2, and 1048576 with
  // 5. The words around the number may change too: Italian has "il primo 1 byte" but "i primi 2
  // byte", with the noun unchanged. So each form needs its own full sentence, not just its own
  // noun.
  struct {
    const char* language;
    long long bytes;
    bool whole;
    const char* text;
  } cases[] = {
      {"en", 1, true, "Covers the whole file (1 byte)."},
      {"en", 1048576, true, "Covers the whole file (1048576 bytes)."},
      {"en", 1, false, "Covers the first 1 byte: the file was updated after this signature."},
      {"ru", 1, true, "Охватывает весь файл (1 байт)."},
      {"ru", 2, true, "Охватывает весь файл (2 байта)."},
      {"ru", 5, true, "Охватывает весь файл (5 байт)."},
      {"ru", 21, true, "Охватывает весь файл (21 байт)."},
      {"ru", 1024, true, "Охватывает весь файл (1024 байта)."},
      {"ru", 1048576, false, "Охватывает первые 1048576 байт: файл был обновлён после этой подписи."},
      {"ru", 21, false, "Охватывает первый 21 байт: файл был обновлён после этой подписи."},
      {"it", 1, false, "Copre il primo 1 byte: il file è stato aggiornato dopo questa firma."},
      {"it", 2, false, "Copre i primi 2 byte: il file è stato aggiornato dopo questa firma."},
      {"fr", 1, true, "Couvre tout le fichier (1 octet)."},
      {"fr", 5, true, "Couvre tout le fichier (5 octets)."},
      {"ja", 5, false, "先頭の 5 バイトを対象としています: この署名の後にファイルが更新されました。"},
  };
  for (const auto& c : cases) {
    set_ui_language(c.language);
    velowin::JsonValue f;
    const std::string json = "{\"coveredBytes\":" + std::to_string(c.bytes) + (c.whole ? ",\"coversWholeFile\":true}" : "}");
    ASSERT_TRUE(velowin::json_parse(json, &f, nullptr));
    EXPECT_EQ(signature_coverage_text(f), c.text) << c.language << " " << c.bytes;
  }
  set_ui_language("de");
  velowin::JsonValue f;
  velowin::json_parse(R"({"coveredBytes":10,"beyondEndOfFile":true})", &f, nullptr);
  EXPECT_EQ(signature_coverage_text(f),
            "Der Bytebereich endet bei 10, hinter dem Ende der Datei — die Datei wurde nach dem Signieren geändert.");
  // The language is shared by the whole process, and the other tests compare English text.
  set_ui_language("en");
}

TEST_F(ActionBarTest, FontsPopoverAndLabel) {
  // The entry without "requested" is skipped, leaving three rows. An empty "resolved" shows as
  // "?", but for a Type3 font it stays empty and the note explains it.
  const FontsPopover p = substituted_fonts_popover(
      R"({"count":3,"fonts":[{"requested":"Gadget","type3":true,"pages":1},{"requested":"Arial","resolved":"",)"
      R"("pages":4},{"resolved":"X"},{"requested":"Odd","unreadable":true}]})");
  EXPECT_EQ(p.title, "Substituted Fonts");
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[0].note, "(Type3, no program)");
  EXPECT_EQ(p.rows[0].resolved, "");
  EXPECT_EQ(p.rows[0].pages, "1 page");
  EXPECT_EQ(p.rows[1].resolved, "?");
  EXPECT_EQ(p.rows[1].pages, "4 pages");
  EXPECT_EQ(p.rows[2].note, "(unreadable)");
  EXPECT_TRUE(substituted_fonts_popover(R"({"count":0,"fonts":[{"requested":"A"}]})").rows.empty());
  EXPECT_EQ(substituted_fonts_label(1), "1 font substituted");
  EXPECT_EQ(substituted_fonts_label(4), "4 fonts substituted");
}

TEST_F(ActionBarTest, EverySymbolHasOneIconGlyph) {
  EXPECT_STREQ(symbol_glyph(nullptr), "");
  EXPECT_STREQ(symbol_glyph("no.such.symbol"), "");
  const std::vector<const char*> names = symbol_names();
  // The size of the symbol table; adding a symbol means raising this number.
  EXPECT_EQ(names.size(), 48u);
  for (const char* name : names) {
    EXPECT_STRNE(symbol_glyph(name), "") << name << " U+" << std::hex << symbol_code_point(name);
    // Both sides are compared as text, so the glyph must be exactly the encoding of the symbol's
    // code point.
    EXPECT_EQ(std::string(symbol_glyph(name)), velowinui::glyph_text(symbol_code_point(name))) << name;
  }
  // Shared glyphs stay shared.
  EXPECT_STREQ(symbol_glyph("cursorarrow"), symbol_glyph("cursorarrow.rays"));
  // EXPECT_EQ on two char pointers compares addresses, not text, unlike EXPECT_STREQ above.
  // Callers can therefore rely on a stable pointer for a given name.
  EXPECT_EQ(symbol_glyph("photo"), symbol_glyph("photo"));  // the same pointer every call
}

}  // namespace
