// The tool branches of the runner, one function per tool, grouped by family in their own files.
// The runner makes the document check before calling one (except open_pdf and compare_page);
// each reads its arguments in order, the first failing check answering.
#pragma once

#include <string>

#include "foundation/json.h"
#include "services/mcp/protocol.h"
#include "services/mcp/runner_host.h"

namespace velomcp {

// What a tool reaches: the runner's host and the path open_pdf opened last.
struct ToolContext {
  RunnerHost& host;
  std::string& document_path;
};

using ToolArgs = velowin::JsonValue;

// Documents, reading and rendering.
ToolOutcome tool_open_pdf(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_doc_info(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_page_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_save(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_find_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_list_fonts(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_render_page(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_compare_page(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_undo(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_redo(ToolContext& context, const ToolArgs& args);

// Annotations and placement.
ToolOutcome tool_list_notes(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_add_note(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_annotate_words(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_markup_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_draw_shape(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_draw_ink(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_add_stamp(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_place_image(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_list_annotations(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_delete_annotation(ToolContext& context, const ToolArgs& args);

// Text editing.
ToolOutcome tool_edit_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_add_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_restyle_text(ToolContext& context, const ToolArgs& args);

// Pages.
ToolOutcome tool_page_add(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_page_delete(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_page_duplicate(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_page_move(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_page_rotate(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_extract_pages(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_apply_watermark(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_remove_watermarks(ToolContext& context, const ToolArgs& args);

// Forms.
ToolOutcome tool_form_fields(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_fill_form_text(ToolContext& context, const ToolArgs& args);
ToolOutcome tool_toggle_form_checkbox(ToolContext& context, const ToolArgs& args);

// Shared by the families.
// The page argument every page tool starts with: `missing` when it does not read as an integer,
// the shared out-of-range text when it is outside the document. True when *page is usable.
bool read_page_argument(RunnerHost& host, const ToolArgs& args, const char* missing, int* page,
                        ToolOutcome* refusal);
// The find_text page filter: -1 (every page) unless `page` reads as an integer; one of 0 or
// more must be in range.
bool read_page_filter(RunnerHost& host, const ToolArgs& args, int* filter, ToolOutcome* refusal);
// Writes a file the tools produce through the atomic, kind-checked writer; the refusal or the
// system's reason when it fails.
bool write_tool_file(const std::string& path, const std::string& bytes, ToolOutcome* refusal);
std::string in_quotes(const std::string& text);

}  // namespace velomcp
