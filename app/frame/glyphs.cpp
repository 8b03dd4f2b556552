/*
 * Turns command names and Segoe code points into the UTF-8 text of Material Icons glyphs, by way
 * of two constant tables. command_glyph runs the whole path: command name to Segoe number, Segoe
 * number to Material number, Material number to bytes. Zero means "no glyph" at the numeric steps
 * and becomes an empty string at the end, so a caller tests for empty text. The tables are
 * constant, and the one value computed at run time and then kept is the flag in force_win10.
 */
#include "app/frame/glyphs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velowinui {

namespace {

// Ascending by Segoe code point; every Material code point is in the font's cmap (the glyph
// table test reads the font and the package's name list).
constexpr IconGlyph kIconGlyphs[] = {
    {0xE70B, 0xF1FC, "sticky_note_2"},
    {0xE70D, 0xE5CF, "expand_more"},  // ChevronDown: the zoom menu and Send Backward
    {0xE70E, 0xE5CE, "expand_less"},  // ChevronUp: Bring Forward
    {0xE70F, 0xE3C9, "edit"},
    {0xE711, 0xE5CD, "close"},
    {0xE713, 0xE8B8, "settings"},
    {0xE71B, 0xE157, "link"},
    {0xE71F, 0xE900, "zoom_out"},
    {0xE720, 0xE029, "mic"},
    {0xE721, 0xE8B6, "search"},
    {0xE72D, 0xE80D, "share"},
    {0xE72E, 0xE897, "lock"},
    {0xE736, 0xEBB6, "deselect"},
    {0xE738, 0xE15B, "remove"},
    {0xE739, 0xE835, "check_box_outline_blank"},
    {0xE73E, 0xE5CA, "check"},
    {0xE740, 0xE5D0, "fullscreen"},
    {0xE749, 0xE8AD, "print"},
    {0xE74D, 0xE872, "delete"},
    {0xE74E, 0xE161, "save"},
    {0xE75C, 0xE664, "auto_fix_normal"},
    {0xE765, 0xE312, "keyboard"},
    {0xE76B, 0xE5CB, "chevron_left"},
    {0xE76C, 0xE5CC, "chevron_right"},
    {0xE77F, 0xE14F, "content_paste"},
    {0xE785, 0xE898, "lock_open"},
    {0xE792, 0xEB60, "save_as"},
    {0xE7A6, 0xE15A, "redo"},
    {0xE7A7, 0xE166, "undo"},
    {0xE7B8, 0xE1A1, "inventory_2"},
    {0xE7BA, 0xE002, "warning"},
    {0xE7C3, 0xE873, "description"},
    {0xE815, 0xE925, "pan_tool"},
    {0xE890, 0xE8F4, "visibility"},
    {0xE891, 0xE8F5, "visibility_off"},
    {0xE892, 0xE5DC, "first_page"},
    {0xE893, 0xE5DD, "last_page"},
    {0xE895, 0xE627, "sync"},
    {0xE896, 0xF090, "download"},
    {0xE897, 0xE887, "help"},
    {0xE898, 0xF09B, "upload"},
    {0xE8A1, 0xF114, "view_sidebar"},
    {0xE8A3, 0xE8FF, "zoom_in"},
    {0xE8A5, 0xEF42, "article"},
    {0xE8A9, 0xE9B0, "grid_view"},
    {0xE8AC, 0xE262, "text_fields"},
    {0xE8B0, 0xE569, "near_me"},
    {0xE8B3, 0xE162, "select_all"},
    {0xE8BB, 0xE5CD, "close"},
    {0xE8C6, 0xE14E, "content_cut"},
    {0xE8C8, 0xE14D, "content_copy"},
    {0xE8D2, 0xE262, "text_fields"},
    {0xE8D3, 0xE23C, "format_color_text"},
    {0xE8DC, 0xE249, "format_underlined"},
    {0xE8E5, 0xE2C8, "folder_open"},
    {0xE8FD, 0xE241, "format_list_bulleted"},
    {0xE91B, 0xE3F4, "image"},
    {0xE921, 0xE931, "minimize"},
    {0xE930, 0xE2E6, "task_alt"},
    {0xE946, 0xE88E, "info"},
    {0xEA3A, 0xE836, "radio_button_unchecked"},
    {0xEB95, 0xE746, "draw"},
    {0xED63, 0xE155, "gesture"},
    {0xED64, 0xE25F, "highlight"},
    {0xEDE0, 0xE246, "format_strikethrough"},
    {0xEE56, 0xEA3E, "history_edu"},
};

// One row per exact command name. A colon and what follows it belong to the name, so
// "x_set_page_display:single" and "x_set_page_display:facing" need rows of their own.
struct CommandGlyph {
  const char* command;
  // Needs a row with the same number in kIconGlyphs; without one glyph_text returns an empty
  // string and the command has no icon.
  std::uint32_t segoe;
};

// The command glyph table, by command name.
constexpr CommandGlyph kCommandGlyphs[] = {
    {"x_add_note", 0xE70B}, {"x_show_notes", 0xE70B}, {"x_toggle_annotations_palette", 0xE70B},
    {"x_toggle_ai_console", 0xE70B}, {"x_toggle_feedback_palette", 0xE70B}, {"x_send_feedback", 0xE70B},
    {"x_send_backward", 0xE70D}, {"x_send_to_back", 0xE70D},
    {"x_bring_to_front", 0xE70E}, {"x_bring_forward", 0xE70E},
    {"x_add_stamp_draft", 0xE70F}, {"x_toggle_edit_palette", 0xE70F},
    {"terminate:", 0xE711}, {"x_edit_redact_unmark_all", 0xE711},
    {"showAppSettings:", 0xE713}, {"x_open_mcp_settings", 0xE713},
    {"x_zoom_out", 0xE71F},
    {"x_record_sound", 0xE720},
    {"x_find_text", 0xE721},
    {"x_share_document", 0xE72D},
    {"x_lock_selection", 0xE72E},
    {"x_deselect_all", 0xE736},
    {"x_ungroup", 0xE738},
    {"x_edit_redact_mark_area", 0xE739}, {"x_layout_crop_pages", 0xE739}, {"x_actual_size", 0xE739},
    {"x_toggle_tags_palette", 0xE739},
    {"x_toggle_facing_cover", 0xE73E},
    {"x_zoom_fit", 0xE740}, {"performZoom:", 0xE740},
    {"x_print", 0xE749},
    {"delete:", 0xE74D},
    {"saveDocument:", 0xE74E},
    {"x_edit_redact_apply", 0xE75C}, {"x_edit_redact_selection", 0xE75C}, {"x_edit_redact_area", 0xE75C},
    {"x_layout_remove_watermarks", 0xE75C},
    {"x_keyboard_shortcuts", 0xE765},
    {"x_find_previous", 0xE76B}, {"x_prev_page", 0xE76B},
    {"x_find_next", 0xE76C}, {"x_next_page", 0xE76C},
    {"paste:", 0xE77F}, {"x_paste_in_front", 0xE77F}, {"x_paste_in_back", 0xE77F},
    {"x_unlock_all", 0xE785},
    {"saveDocumentAs:", 0xE792},
    {"redo:", 0xE7A6}, {"x_layout_rotate_pages_cw", 0xE7A6},
    {"undo:", 0xE7A7}, {"x_layout_rotate_pages_ccw", 0xE7A7},
    {"x_export_compressed", 0xE7B8},
    {"x_add_stamp_confidential", 0xE7BA}, {"x_rendering_test", 0xE7BA}, {"x_toggle_auto_rendering_test", 0xE7BA},
    {"x_toggle_performance_palette", 0xE7BA},
    {"x_export_docx", 0xE7C3}, {"runPageLayout:", 0xE7C3}, {"x_layout_header_footer", 0xE7C3},
    {"x_goto_page", 0xE7C3}, {"x_set_page_display:single", 0xE7C3},
    {"x_hide_template", 0xE890},
    {"x_add_stamp_custom", 0xE891}, {"x_edit_redact_mark_selection", 0xE891}, {"x_layout_watermark", 0xE891},
    {"x_first_page", 0xE892},
    {"x_last_page", 0xE893},
    {"x_layout_rotate_pages_180", 0xE895}, {"x_reset_palettes", 0xE895},
    {"x_check_for_updates", 0xE896},
    {"x_show_help", 0xE897},
    {"x_layout_extract_pages", 0xE898},
    {"x_view_pages_sidebar", 0xE8A1},
    {"x_zoom_in", 0xE8A3},
    {"x_export_pdf", 0xE8A5}, {"x_toggle_doc_info_palette", 0xE8A5}, {"x_open_sample_document", 0xE8A5},
    {"x_layout_organize_pages", 0xE8A9}, {"x_fit_spread", 0xE8A9}, {"x_set_page_display:facing", 0xE8A9},
    {"arrangeInFront:", 0xE8A9}, {"x_toggle_pages_palette", 0xE8A9},
    {"x_select_all", 0xE8B3},
    {"performClose:", 0xE8BB},
    {"cut:", 0xE8C6},
    {"copy:", 0xE8C8}, {"x_group", 0xE8C8},
    {"x_layout_recognize_text", 0xE8D2}, {"x_toggle_text_palette", 0xE8D2},
    {"x_toggle_swatches_palette", 0xE8D3}, {"x_toggle_separations_palette", 0xE8D3},
    {"openDocument:", 0xE8E5},
    {"x_layout_bates_numbering", 0xE8FD}, {"x_view_rulers", 0xE8FD}, {"x_set_page_display:continuous", 0xE8FD},
    {"x_toggle_bookmarks_palette", 0xE8FD},
    {"x_place", 0xE91B}, {"x_export_png", 0xE91B}, {"x_export_tiff", 0xE91B}, {"x_export_jpeg", 0xE91B},
    {"performMiniaturize:", 0xE921},
    {"x_assign_profile", 0xE930}, {"x_add_stamp_approved", 0xE930},
    {"x_toggle_info_palette", 0xE946}, {"x_open_credits", 0xE946}, {"x_about", 0xE946},
    {"x_sign_document", 0xEB95},
    {"x_sign_all_spots", 0xEE56}, {"x_toggle_signatures_palette", 0xEE56},
};

}  // namespace

const char* icon_font_family() { return kIconFontFamily; }

// The array has no end marker, so a caller that walks it needs the count; a null count is allowed
// and simply not written. The rows are static and stay valid for the life of the process.
const IconGlyph* icon_glyphs(std::size_t* count) {
  if (count) *count = std::size(kIconGlyphs);
  return kIconGlyphs;
}

// Binary search, so a new row has to go in at its sorted place: a row out of order can make
// lookups miss it or its neighbours.
std::uint32_t material_glyph(std::uint32_t segoe) {
  const auto* end = std::end(kIconGlyphs);
  // Finds the first row not below the wanted value, which need not be equal to it: 0xE70C lands on
  // the row of 0xE70D and is turned down by the comparison below.
  const auto* it = std::lower_bound(std::begin(kIconGlyphs), end, segoe,
                                    [](const IconGlyph& g, std::uint32_t v) { return g.segoe < v; });
  // The end test comes first because a value above the last row, 0xEE56, yields the end pointer,
  // which must not be read.
  return it != end && it->segoe == segoe ? it->material : 0;
}

// Linear scan over whole, case-sensitive names. If a name had two rows the first would win.
std::uint32_t command_segoe_glyph(const std::string& command) {
  for (const CommandGlyph& c : kCommandGlyphs)
    if (command == c.command) return c.segoe;
  return 0;
}

// Picks the sequence length by range, then puts the top bits in the lead byte and six bits in each
// following byte.
std::string utf8_of(std::uint32_t cp) {
  std::string out;
  // Surrogate halves are not characters of their own and have no valid UTF-8 form.
  if (cp >= 0xD800 && cp <= 0xDFFF) return out;
  if (cp < 0x80) {
    // Code point 0 gives a string holding one NUL byte, not an empty one, which is why glyph_text
    // tests for 0 before calling.
    out += char(cp);
  } else if (cp < 0x800) {
    // Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes, the case every Material code point in the table falls into: U+E5CF gives 0xEE,
    // 0x97, 0x8F.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    // Four bytes. The upper bound 0x10FFFF keeps the lead byte at 0xF4 or below.
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  // Still empty here when the value was above 0x10FFFF, since no branch took it.
  return out;
}

std::string glyph_text(std::uint32_t segoe) {
  const std::uint32_t m = material_glyph(segoe);
  return m ? utf8_of(m) : std::string();
}

// An unknown command passes 0 on; no row has Segoe number 0, so the result is empty without a
// separate check.
std::string command_glyph(const std::string& command) { return glyph_text(command_segoe_glyph(command)); }

bool force_win10() {
  // The initialiser of a function-local static runs once, even when several threads make the first
  // call together. A later change of the environment variable has no effect.
  static const bool forced = [] {
    const char* v = std::getenv("VELO_FORCE_WIN10");
    // The null test must precede strlen, as getenv returns null for an unset variable. "1" and
    // "1234567" give true; "12345678", "0", "true" and an empty value give false.
    return v && std::strlen(v) < 8 && v[0] == '1';
  }();
  return forced;
}

}  // namespace velowinui
