#include "app/commands/actionbar.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "app/frame/glyphs.h"
#include "app/palettes/kit.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace veloui {

namespace {

using T = ActionBarTool;
constexpr std::int32_t kTool = kActionBarTool, kCmd = kActionBarCommand, kSep = kActionBarSeparator,
                       kPal = kActionBarPalette, kStamp = kActionBarStamp;
const T kSeparatorEntry{kSep, nullptr, nullptr, nullptr};

const std::vector<T>& entries_of(int tab) {
  static std::once_flag once;
  static std::vector<T> tabs[5];
  std::call_once(once, [] {
    tabs[0] = {{kTool, "tool_pdf_annot_select", "Select", "cursorarrow.rays"},
               kSeparatorEntry,
               {kTool, "tool_pdf_highlight", "Highlight Text", "highlighter"},
               {kTool, "tool_pdf_underline", "Underline Text", "underline"},
               {kTool, "tool_pdf_strikeout", "Strike Out Text", "strikethrough"},
               kSeparatorEntry,
               {kTool, "tool_pdf_pencil", "Pencil (Draw Ink)", "pencil.and.outline"},
               {kTool, "tool_pdf_square", "Rectangle Markup", "square"},
               {kTool, "tool_pdf_circle", "Ellipse Markup", "circle"},
               {kTool, "tool_pdf_line", "Line Markup", "line.diagonal"},
               kSeparatorEntry,
               {kTool, "tool_pdf_eraser", "Eraser (Delete Annotation)", "eraser"},
               {kTool, "tool_pdf_textbox", "Text Box", "character.textbox"}};
    tabs[1] = {{kTool, "tool_pdf_object", "Select and Move Objects", "cursorarrow.and.square.on.square.dashed"},
               kSeparatorEntry,
               {kTool, "tool_text", "Edit Text", "text.cursor"},
               kSeparatorEntry,
               {kTool, "tool_link", "Add Link", "link"},
               kSeparatorEntry,
               {kCmd, "x_place_image", "Place Image…", "photo"}};
    tabs[2] = {{kTool, "tool_pdf_fill_select", "Fill (click a form field to fill it)", "cursorarrow.click"},
               kSeparatorEntry,
               {kStamp, "x_add_stamp_menu", "Add Stamp", "checkmark.seal"},
               {kTool, "tool_note", "Add Note", "note.text"},
               {kPal, "x_show_signatures_palette",
                "Add Signature — opens the Signatures palette; drag a signature onto the page to place it",
                "signature"}};
    tabs[3] = {{kTool, "tool_pdf_read_select", "Select", "cursorarrow"},
               kSeparatorEntry,
               {kCmd, "x_export_pdf", "Export PDF…", "doc.badge.arrow.up"},
               {kCmd, "x_export_compressed", "Export with Compression…", "archivebox"},
               {kCmd, "x_export_png", "Export PNG…", "photo.on.rectangle"},
               {kCmd, "x_export_jpeg", "Export JPEG…", "photo"},
               {kCmd, "x_export_docx", "Export DOCX…", "doc.text"},
               kSeparatorEntry,
               {kCmd, "x_print", "Print…", "printer"}};
    tabs[4] = {{kTool, "tool_hand", "Pan", "hand.raised"},
               {kTool, "tool_zoom", "Zoom", "magnifyingglass"},
               kSeparatorEntry,
               {kCmd, "x_zoom_in", "Zoom In", "plus.magnifyingglass"},
               {kCmd, "x_zoom_out", "Zoom Out", "minus.magnifyingglass"}};
  });
  return tabs[tab];
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string format_d(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int clamp_int(long long v) { return int(std::max<long long>(-2147483647LL, std::min<long long>(v, 2147483647LL))); }

std::string format_two(const char* format, int value, const char* text_arg) {
  char text[64];
  std::snprintf(text, sizeof text, format, value, text_arg);
  return text;
}

int round_percent(double percent) {
  if (!std::isfinite(percent)) return 0;
  const double r = std::round(percent);  // halves away from zero
  if (r > 2147483647.0 || r < -2147483648.0) return 0;
  return int(r);
}

const velowin::JsonValue* member(const velowin::JsonValue& o, const char* key) { return velowin::json_find_member(o, key); }

bool member_true(const velowin::JsonValue& o, const char* key) {
  const velowin::JsonValue* v = member(o, key);
  return v && v->is_bool() && v->boolean;
}

// The integer part of a number member; false when it is not a number.
bool member_int(const velowin::JsonValue& o, const char* key, long long* out) {
  const velowin::JsonValue* v = member(o, key);
  if (!v || !v->is_number() || !std::isfinite(v->number)) return false;
  const double t = std::trunc(v->number);
  if (t > 9.2e18 || t < -9.2e18) return false;
  *out = (long long)t;
  return true;
}

bool positive_count(const velowin::JsonValue& root) {
  long long count = 0;
  return root.is_object() && member_int(root, "count", &count) && count > 0;
}

struct SymbolRow {
  const char* name;
  std::uint32_t segoe;
};

constexpr SymbolRow kSymbols[] = {
    {"pencil.tip.crop.circle", 0xE70F},
    {"character.cursor.ibeam", 0xE8D2},
    {"signature", 0xEE56},
    {"square.and.arrow.up", 0xE72D},
    {"plus.magnifyingglass", 0xE8A3},
    {"sidebar.right", 0xE7C3},
    {"square.grid.2x2", 0xE8A9},
    {"magnifyingglass", 0xE721},
    {"chevron.up", 0xE70E},
    {"chevron.down", 0xE70D},
    {"xmark", 0xE711},
    {"cursorarrow.rays", 0xE8B0},
    {"highlighter", 0xED64},
    {"underline", 0xE8DC},
    {"strikethrough", 0xEDE0},
    {"pencil.and.outline", 0xED63},
    {"square", 0xE739},
    {"circle", 0xEA3A},
    {"line.diagonal", 0xE738},
    {"eraser", 0xE75C},
    {"character.textbox", 0xE8D2},
    {"cursorarrow.and.square.on.square.dashed", 0xE8B0},
    {"text.cursor", 0xE8AC},
    {"link", 0xE71B},
    {"photo", 0xE91B},
    {"cursorarrow.click", 0xE8B0},
    {"checkmark.seal", 0xEB95},
    {"note.text", 0xE70B},
    {"cursorarrow", 0xE8B0},
    {"doc.badge.arrow.up", 0xE8A5},
    {"archivebox", 0xE736},
    {"photo.on.rectangle", 0xE91B},
    {"doc.text", 0xE7C3},
    {"printer", 0xE749},
    {"hand.raised", 0xE815},
    {"minus.magnifyingglass", 0xE71F},
    {"chevron.left.to.line", 0xE892},
    {"chevron.left", 0xE76B},
    {"chevron.right", 0xE76C},
    {"chevron.right.to.line", 0xE893},
    {"exclamationmark.triangle.fill", 0xE7BA},
    {"checkmark.seal.fill", 0xE930},
    {"checkmark", 0xE73E},
    {"rotate.left", 0xE7A7},
    {"rotate.right", 0xE7A6},
    {"plus.square.on.square", 0xE8C8},
    {"square.and.arrow.up.on.square", 0xE898},
    {"square.and.arrow.down.on.square", 0xE896},
};

struct SymbolEntry {
  std::uint32_t segoe = 0;
  std::string glyph;
};

const std::map<std::string, SymbolEntry>& symbol_map() {
  // Built on first use without a lock: every caller is on the user-interface thread.
  static const std::map<std::string, SymbolEntry> map = [] {
    std::map<std::string, SymbolEntry> m;
    for (const SymbolRow& row : kSymbols) m[row.name] = SymbolEntry{row.segoe, velowinui::glyph_text(row.segoe)};
    return m;
  }();
  return map;
}

constexpr PageNavButton kNavButtons[4] = {
    {"chevron.left.to.line", "First Page", "First", 0},
    {"chevron.left", "Previous Page", "Previous", 1},
    {"chevron.right", "Next Page", "Next", 2},
    {"chevron.right.to.line", "Last Page", "Last", 3},
};

}  // namespace

const std::vector<std::pair<const char*, const char*>>& actionbar_tabs() {
  static const std::vector<std::pair<const char*, const char*>> tabs = {
      {"Annotate", "pencil.tip.crop.circle"},
      {"Edit", "character.cursor.ibeam"},
      {"Fill & Sign", "signature"},
      {"Export", "square.and.arrow.up"},
      {"Zoom", "plus.magnifyingglass"}};
  return tabs;
}

const char* actionbar_tab_name(int tab) { return actionbar_tabs()[tab >= 1 && tab <= 4 ? tab : 0].first; }

const ActionBarTool* tab_tools(int tab, int* count) {
  if (tab < 0 || tab > 4) {
    if (count) *count = 0;
    return nullptr;
  }
  const std::vector<T>& list = entries_of(tab);
  if (count) *count = int(list.size());
  return list.data();
}

bool tab_of_tool(const char* tool, int* tab) {
  if (!tool) return false;
  for (int t = 0; t < 5; ++t)
    for (const T& e : entries_of(t))
      if (e.kind == kTool && e.id && std::string(e.id) == tool) {
        if (tab) *tab = t;
        return true;
      }
  return false;
}

std::string compact_label(const char* label, bool strip_ellipsis) {
  std::string s = label ? label : "";
  if (s != "Edit Text") {
    if (s.size() >= 2)
      if (const auto at = s.find(" ("); at != std::string::npos) s.resize(at);
    for (const char* suffix : {" Text", " Markup", " Annotation"}) {
      const std::string tail = suffix;
      if (ends_with(s, tail) && tail.size() < s.size()) {
        s.resize(s.size() - tail.size());
        break;
      }
    }
    if (strip_ellipsis && ends_with(s, "\u2026")) s.resize(s.size() - 3);
  }
  return tr_string(s);
}

std::u16string read_setting_string(const std::u16string& name, const std::u16string& fallback) {
  static const std::string kMissing("\x01missing\x01", 9);
  const std::string v = settings_read_string(std::u16string_view(name), kMissing);
  if (v == kMissing) return fallback;
  const std::u16string wide = velo::utf8_decode_to_utf16(v);
  if ((wide.size() + 1) * 2 > 512) return fallback;
  return wide;
}

void restore_tab_tool(ActionBarState& bar) {
  const ActionBarHooks& h = bar.hooks;
  if (!h.tool_usable || !h.select_tool) return;
  const int tab = bar.current_tab >= 0 && bar.current_tab <= 4 ? bar.current_tab : 0;
  const std::string remembered = velo::utf16_to_utf8(
      read_setting_string(u"velo_actionbar_tool_" + velo::utf8_decode_to_utf16(actionbar_tab_name(tab)), u""));
  const std::vector<T>& list = entries_of(tab);
  for (const T& e : list)
    if (e.kind == kTool && e.id && remembered == e.id && h.tool_usable(e.id)) {
      h.select_tool(e.id);
      return;
    }
  for (const T& e : list)
    if (e.kind == kTool && e.id && h.tool_usable(e.id)) {
      h.select_tool(e.id);
      return;
    }
}

void select_actionbar_tab(ActionBarState& bar, int tab) {
  if (tab == bar.current_tab) return;
  if (bar.hooks.run_command) bar.hooks.run_command("x_deselect_all");
  bar.current_tab = tab;
  settings_write_string(std::string_view("velo_actionbar_tab"), actionbar_tab_name(tab));
  restore_tab_tool(bar);
}

void load_actionbar_tab(ActionBarState& bar) {
  const std::string name = velo::utf16_to_utf8(read_setting_string(u"velo_actionbar_tab", u"Annotate"));
  for (int t = 0; t < 5; ++t)
    if (name == actionbar_tabs()[std::size_t(t)].first) {
      bar.current_tab = t;
      break;
    }
  restore_tab_tool(bar);
}

void remember_tab_tool(int tab, const std::string& tool) {
  if (tool.empty()) return;
  settings_write_string(std::string_view(std::string("velo_actionbar_tool_") + actionbar_tab_name(tab)), tool);
}

std::string readout_title(int kind) {
  switch (kind) {
    case kReadoutCanvasSize:
      return tr("Canvas Size");
    case kReadoutUndo:
      return tr("Undoes");
    case kReadoutZoom:
      return tr("Zoom Level");
    default:
      return tr("Current Tool");
  }
}

int next_readout(int kind) { return ((kind + 1) % 4 + 4) % 4; }

std::string readout_text(int kind, const std::string& tool, const std::string& canvas_size, int undo_steps,
                         double zoom_percent) {
  char text[32];
  switch (kind) {
    case kReadoutCanvasSize:
      return canvas_size;
    case kReadoutUndo:
      std::snprintf(text, sizeof text, tr("Undoes: %d"), undo_steps);
      return text;
    case kReadoutZoom:
      std::snprintf(text, sizeof text, tr("Zoom: %d%%"), round_percent(zoom_percent));
      return text;
    default:
      return tr_string(tool);
  }
}

double readout_min_width(double scale) {
  double widest = 0;
  for (const char* sample : {"Annotation Select", "Select and Move Objects", "Fill Form Field", "Highlight Text",
                             "Strike Out Text", "Text Box", "Pencil (Draw Ink)", "99999 x 99999 px", "Undoes: 9999",
                             "Zoom: 1600%"})
    widest = std::max(widest, measure_text(sample, 11, scale));
  return widest + 18;
}

const PageNavButton* page_nav_buttons(int* count) {
  if (count) *count = 4;
  return kNavButtons;
}

int page_nav_target(int action, int page, int count) {
  if (count <= 0) return -1;
  switch (action) {
    case 0:
      return page > 0 ? 0 : -1;
    case 1:
      return page > 0 ? page - 1 : -1;
    case 2:
      return page < count - 1 ? page + 1 : -1;
    case 3:
      return page < count - 1 ? count - 1 : -1;
    default:
      return -1;
  }
}

bool page_nav_enabled(int action, int page, int count) { return page_nav_target(action, page, count) >= 0; }

bool parse_page_number(const std::string& text, int page_count, int* page) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t') s += c;
  if (s.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = std::min<long long>(v * 10 + (s[i] - '0'), 4000000000LL);
  }
  if (negative) v = -v;
  if (v < 1) v = 1;
  if (page_count > 0 && v > page_count) v = page_count;
  if (v > 2147483647LL) v = 2147483647LL;
  if (page) *page = int(v);
  return true;
}

std::vector<ZoomPreset> zoom_presets() {
  std::vector<ZoomPreset> out;
  for (int p : {25, 50, 66, 100, 150, 200, 300, 400, 600, 800}) out.push_back({p, format_d("%d%%", p)});
  out.push_back({0, ""});
  out.push_back({-1, tr("Fit On Screen")});
  return out;
}

double clamp_zoom_percent(double percent) {
  if (!(percent >= 6)) return 6;
  return percent > 1600 ? 1600 : percent;
}

bool parse_zoom_percent(const std::string& text, double* percent) {
  std::string s;
  for (char c : text) {
    if (c == '%' || c == ' ' || c == '\t' || c == '\'') continue;
    s += c == ',' ? '.' : c;
  }
  if (s.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !(v > 0) || !std::isfinite(v)) return false;
  if (percent) *percent = v;
  return true;
}

SignatureBadge signature_badge(const std::string& state, int count) {
  SignatureBadge b;
  b.text = tr("Signed");
  if (state == "checking") {
    b.text = tr("Checking signature…");
    return b;
  }
  if (state == "valid") {
    b.symbol = "checkmark.seal.fill";
    b.colour = 0xFF34C759;
  } else if (state == "unknown-signer") {
    b.text = tr("Signed · unknown signer");
  } else if (state == "modified") {
    b.symbol = "exclamationmark.triangle.fill";
    b.colour = 0xFFFF3B30;
    b.text = tr("Changed since signing");
  } else if (!state.empty()) {
    b.text = tr("Signed · not checked");
  }
  if (count > 1) b.text += format_d(" (%d)", count);
  return b;
}

std::string json_member_string(const velowin::JsonValue& object, const char* key) {
  const velowin::JsonValue* v = member(object, key);
  return v && v->is_string() ? v->text : std::string();
}

std::string signature_coverage_text(const velowin::JsonValue& field) {
  long long n = 0;
  if (!member_int(field, "coveredBytes", &n)) return tr("No byte range: this field states no signed extent.");
  if (member_true(field, "beyondEndOfFile"))
    return fill_format(tr("Byte range ends at %lld, past the end of the file — the file changed after signing."),
                       {std::to_string(n)});
  if (member_true(field, "coversWholeFile"))
    return tr_count("Covers the whole file (%lld byte).", "Covers the whole file (%lld bytes).", n);
  return tr_count("Covers the first %lld byte: the file was updated after this signature.",
                  "Covers the first %lld bytes: the file was updated after this signature.", n);
}

SignaturePopover signature_popover(const std::string& coverage_json, const std::vector<SignatureVerdictRow>& verdicts,
                                   bool checking, bool pending) {
  SignaturePopover p;
  velowin::JsonValue root;
  if (!velowin::json_parse(coverage_json, &root, nullptr) || !positive_count(root)) return {};
  long long count = 0;
  member_int(root, "count", &count);
  p.title = count == 1 ? tr("Digital Signature") : tr("Digital Signatures");
  if (pending) p.checking = tr("Checking signatures…");
  p.intro = member_true(root, "documentLevel")
                ? tr("This document is signed at document level: the signature digests the bytes of this file.")
                : tr("This document declares a signature, but none of its signature fields digests this file’s bytes.");
  if (const velowin::JsonValue* fields = member(root, "fields"); fields && fields->is_array()) {
    for (std::size_t i = 0; i < fields->items.size(); ++i) {
      const velowin::JsonValue& f = fields->items[i];
      if (!f.is_object()) continue;
      SignatureRow row;
      const std::string signer = json_member_string(f, "signer");
      row.name = !signer.empty() ? signer : json_member_string(f, "field");
      if (row.name.empty()) row.name = format_d(tr("Signature %d"), clamp_int((long long)(i + 1)));
      if (long long page = 0; member_int(f, "page", &page) && page > 0) row.page = format_d(tr("page %d"), clamp_int(page));
      row.date = json_member_string(f, "date");
      row.coverage = signature_coverage_text(f);
      if (i < verdicts.size()) {
        const SignatureVerdictRow& v = verdicts[i];
        row.verdict = v.summary;
        row.status = v.status == "modified" || v.status == "malformed" ? -1 : v.status == "valid" ? 1 : 0;
        if (!v.signer.empty() && v.signer != signer) {
          row.certificate = std::string(tr("Certificate: ")) + v.signer;
          if (!v.issuer.empty()) row.certificate += std::string(tr(" · issued by ")) + v.issuer;
        }
      } else if (checking) {
        row.verdict = tr("Checking…");
      }
      p.rows.push_back(std::move(row));
    }
  }
  p.save_note = tr(
      "Save (Ctrl+S) keeps this signature: it appends the changes and leaves the signed bytes untouched. Save As and "
      "Export a Copy rebuild the file, so the signature will no longer validate.");
  if (!verdicts.empty())
    p.footnote = tr(
        "Checked on this computer: each signature above was verified against the bytes its own byte range covers. "
        "“Unknown signer” means the signature is sound but the certificate does not chain to an authority this "
        "computer trusts — it is not a sign of tampering. Any signing time shown is the signer’s own clock, not a "
        "countersigned timestamp.");
  else if (checking)
    p.footnote = tr("Checking these signatures against the bytes they cover…");
  else
    p.footnote = tr("These signatures were not checked: this document has no file on disk to read them from.");
  return p;
}

FontsPopover substituted_fonts_popover(const std::string& fonts_json) {
  FontsPopover p;
  velowin::JsonValue root;
  if (!velowin::json_parse(fonts_json, &root, nullptr) || !positive_count(root)) return {};
  p.title = tr("Substituted Fonts");
  p.message =
      tr("These fonts are not embedded in the document and are shown with the closest available system typeface.");
  if (const velowin::JsonValue* fonts = member(root, "fonts"); fonts && fonts->is_array())
    for (const velowin::JsonValue& f : fonts->items) {
      if (!f.is_object()) continue;
      SubstitutedFontRow row;
      row.requested = json_member_string(f, "requested");
      if (row.requested.empty()) continue;
      if (member_true(f, "type3")) {
        row.note = tr("(Type3, no program)");
      } else if (member_true(f, "unreadable")) {
        row.note = tr("(unreadable)");
      } else {
        row.resolved = json_member_string(f, "resolved");
        if (row.resolved.empty()) row.resolved = "?";
      }
      if (long long pages = 0; member_int(f, "pages", &pages) && pages > 0)
        row.pages = format_two(tr("%d page%s"), clamp_int(pages), pages == 1 ? "" : "s");
      p.rows.push_back(std::move(row));
    }
  return p;
}

std::string substituted_fonts_label(int count) {
  return format_d(count == 1 ? tr("%d font substituted") : tr("%d fonts substituted"), count);
}

const char* symbol_glyph(const char* symbol) {
  if (!symbol) return "";
  const auto& map = symbol_map();
  const auto it = map.find(symbol);
  return it == map.end() ? "" : it->second.glyph.c_str();
}

std::uint32_t symbol_code_point(const char* symbol) {
  if (!symbol) return 0;
  const auto& map = symbol_map();
  const auto it = map.find(symbol);
  return it == map.end() ? 0 : it->second.segoe;
}

std::vector<const char*> symbol_names() {
  std::vector<const char*> out;
  for (const SymbolRow& row : kSymbols) out.push_back(row.name);
  return out;
}

}  // namespace veloui
