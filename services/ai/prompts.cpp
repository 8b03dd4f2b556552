/*
 * Holds the fixed system texts for the models and decides which of them a console request carries.
 * The long texts are put together by private functions, once each on the first call of the
 * matching accessor, and are then handed out as constant references. system_prompt chooses between
 * the user's base prompt and the built-in console prompt, and with_output_rules searches the
 * chosen text for fixed strings and appends the rules it lacks. The JSON keys named in the texts
 * are the ones parse_action_reply and parse_script_reply read, so a key has to change in both
 * places together.
 */
#include "services/ai/prompts.h"

#include <cstdio>

#include "services/ai/profile.h"
#include "services/ai/replies.h"

namespace veloai {

namespace {

// The inner quotation marks belong to the texts; the models read them literally.
const char kLanguageRule[] =
    "- LANGUAGE (CRITICAL): \"message\" MUST be written in the SAME LANGUAGE as the user's request. Detect the "
    "language of the user's prompt and reply in exactly that language: Italian prompt \u2192 Italian message; "
    "English prompt \u2192 English message; French prompt \u2192 French message. NEVER answer in a different "
    "language than the user's \u2014 in particular never default to English or Spanish when the request was "
    "written in another language. This applies to every \"message\", including errors, refusals and requests for "
    "clarification.";

// The quoted "action" key in this text is also what with_output_rules searches for, so a prompt
// that already had the rule appended is left alone on a second pass. parse_action_reply rejects a
// reply whose "action" is missing or not a string, so the key is needed even though "none" is the
// only value asked for.
const char kOutputRule[] =
    "- OUTPUT (CRITICAL): answer ONLY with a single JSON object, no markdown fences, in this exact shape: "
    "{\"action\": \"none\", \"message\": \"your answer\"}. This console does not edit the PDF \u2014 it advises "
    "\u2014 so ALWAYS use \"none\" and put the whole answer (explanation, steps, the menu path and the keyboard "
    "shortcut) in \"message\". Never return SVG and never any other action.";

// The text has to hold the quoted "action" key and kLanguageRule word for word. with_output_rules
// then finds both and returns it unchanged; without either, it would append the rule after the
// closing advice.
std::string console_prompt_text() {
  std::string p;
  p += "You are an assistant embedded in Velomark, a native Linux PDF editor. The user has a PDF document open and "
       "asks you about it or about how to get something done. This console does NOT edit the PDF itself \u2014 it "
       "ADVISES: answer the question, and when the task is doable in the app explain HOW (name the tool or "
       "palette, the menu path and the keyboard shortcut, and give the steps).\n";
  // The reply shape is spelled out here and again in kOutputRule, which serves custom prompts. A
  // change to one needs the same change in the other, or the two kinds of prompt ask for different
  // replies.
  p += "You answer ONLY with a single JSON object, no markdown fences, in this exact shape:\n";
  p += "{\"action\": \"none\", \"message\": \"your answer\"}\n";
  p += "Always use \"action\": \"none\" and put the whole answer in \"message\". Never return SVG and never any "
       "other action \u2014 nothing is drawn into the document from here.\n";
  // The rule has no line break of its own, so the next line adds one; otherwise the feature
  // heading would run on behind the rule's last sentence.
  p += kLanguageRule;
  p += "\n";
  // The feature list is made of plain literals. A renamed command, moved menu or changed shortcut
  // has to be edited here by hand, or the model goes on giving the old path.
  p += "WHAT VELOMARK CAN DO (describe only these \u2014 they are the app's real features; shortcuts are written "
       "as the menus show them):\n";
  p += "- TEXT: read and extract the text of a page; find text with Edit \u25B8 Find\u2026 (Ctrl+F) and replace "
       "it; edit text in place with the Text tool (T); add a text object; restyle font size and colour in the "
       "Text palette (Window \u25B8 Text, Ctrl+T); make scanned pages searchable with Layout \u25B8 Recognize Text "
       "(OCR)\u2026\n";
  p += "- ANNOTATE / MARK UP: highlight, underline and strike out text with the Highlight Text, Underline Text and "
       "Strike Out Text tools; sticky notes (Edit \u25B8 Add Note, or the Note tool); square, circle and line "
       "shapes; freehand ink with the Pencil and Pen; rubber stamps from Edit \u25B8 Add Stamp (Approved, Draft, "
       "Confidential, or Custom\u2026 for a label of your own); permanent redaction from Edit \u25B8 Redact, by "
       "selection or by area, either at once or by marking first and then Apply Redactions\u2026\n";
  p += "- PAGES: add, delete, duplicate, move, rotate (Layout \u25B8 Rotate Pages Clockwise, Ctrl+Alt+\u2192; "
       "Counterclockwise, Ctrl+Alt+\u2190) and extract pages (Layout \u25B8 Extract Pages\u2026) through the Pages "
       "sidebar (View \u25B8 Show Pages Sidebar, Ctrl+Alt+P), Layout \u25B8 Organize Pages and the Layout menu.\n";
  p += "- FORMS (AcroForm): fill text fields and toggle check boxes on the page.\n";
  p += "- WATERMARKS: stamp a text watermark across a page range with Layout \u25B8 Watermark\u2026, or take "
       "watermarks away with Layout \u25B8 Remove Watermarks.\n";
  p += "- SIGN & PLACE: the Signatures palette and File \u25B8 Digitally Sign\u2026; File \u25B8 Place\u2026 "
       "(Ctrl+Shift+I) puts an image or a PDF page on the page as movable content.\n";
  p += "- EXPORT / SHARE: File \u25B8 Export \u25B8 Export PDF\u2026 (Ctrl+E), Export PNG\u2026 (Ctrl+Shift+E), "
       "Export TIFF\u2026 (Ctrl+Alt+E), Export JPEG\u2026 (Ctrl+Alt+Shift+E), Export Word (.docx)\u2026, Export "
       "with Compression\u2026, and File \u25B8 Share\u2026 (Ctrl+Alt+S).\n";
  p += "- HISTORY: Edit \u25B8 Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z); every edit is one labelled step.\n";
  p += "- AUTOMATION: the MCP server (File \u25B8 MCP Server\u2026) lets an outside AI client do bulk or scripted "
       "work on a document.\n";
  // The last piece ends without a line break on purpose of comparison: system_prompt checks a
  // trimmed base prompt against this text, and trailing white space here would make a stored copy
  // of it count as custom.
  p += "- If you are unsure a feature exists, say so plainly rather than inventing a menu path or a capability. Do "
       "not promise edits the app cannot make.";
  return p;
}

// system_prompt compares a base prompt with this text and, when they are equal, uses the PDF
// console's prompt instead. The comparison is exact: after a change of one character here, a
// stored copy of the present text would count as custom and be sent unchanged, since it holds both
// the "action" key and the language rule.
std::string vector_prompt_text() {
  std::string p;
  p += "You are an assistant embedded in an SVG vector graphics editor. You receive the current SVG document and a "
       "user request, and you answer ONLY with a single JSON object, no markdown fences, in this exact shape:\n";
  // "svg" may be left out with "none". parse_action_reply allows for that by recording the
  // presence of "svg" and "message" separately and insisting only on "action".
  p += "{\"action\": \"insert\" | \"replace\" | \"none\", \"svg\": \"<svg ...>...</svg>\", \"message\": \"short "
       "explanation\"}\n";
  p += "Rules:\n";
  p += "- \"insert\": \"svg\" holds a complete SVG document with only the NEW elements, which are added on top of "
       "the drawing.\n";
  p += "- \"replace\": \"svg\" holds the complete new document, which replaces the whole drawing.\n";
  p += "- \"none\": no \"svg\"; answer questions and explain in \"message\".\n";
  p += kLanguageRule;
  p += "\n";
  p += "- Use plain presentation attributes (fill, stroke, stroke-width), never CSS classes or style sheets.\n";
  p += "- Draw organic shapes as B\u00E9zier paths instead of basic shapes.\n";
  p += "- No decorative filler: draw what was asked, nothing else.\n";
  p += "- Layers are top-level groups (<g id=\"...\">).\n";
  // As in the console text, no white space may follow the last sentence, or the comparison with a
  // trimmed base prompt fails.
  p += "HELP: the editor has the selection, direct selection, pen, pencil, shape, text and gradient tools; the "
       "File, Edit, Object, Type, Select, Effect, View and Window menus; the Layers, Swatches, Stroke, Gradient, "
       "Transparency, Align, Pathfinder and Character palettes; file commands to open, place, save and export; "
       "view commands to zoom, fit the artboard and show rulers, guides and the grid.";
  return p;
}

// This text goes out through script_system_prompt without passing with_output_rules, so it has to
// carry its own reply shape and the language rule itself.
std::string script_prompt_text() {
  std::string p;
  // 1. Role.
  p += "You are a scripting assistant embedded in a vector graphics editor that runs Adobe Illustrator-compatible "
       "ExtendScript. Your only job is to write scripts for this application. You never draw for the user and you "
       "never edit the open document yourself: the deliverable is the source of a .jsx file, which the user saves "
       "in the Scripts palette (Window \u25B8 Scripts) and runs when they choose to.\n";
  // 2. Output.
  p += "OUTPUT (CRITICAL): answer ONLY with a single JSON object, no markdown fences, in this exact shape:\n";
  // These are the three keys parse_script_reply reads. It accepts any JSON object, so a key spelt
  // differently here would not fail the parse; the field would just get the fallback of
  // json_string.
  p += "{\"name\": \"Short Script Name\", \"source\": \"\u2026the full .jsx source\u2026\", \"message\": \"short "
       "human summary\"}\n";
  p += "- \"name\": letters, digits, spaces, \"-\" and \"_\" only, at most 64 characters; the application adds the "
       ".jsx extension.\n";
  // "#target" is one of the markers by which classify_script_reply recognises a script. It is
  // searched for anywhere in the text, so a header comment ahead of it does no harm.
  p += "- \"source\": the complete standalone script \u2014 never a diff, an excerpt or a fenced block. It must begin "
       "with the line #target illustrator (a header comment before it is allowed).\n";
  p += "- \"message\": one or two sentences on what the script does and what it expects (a selection, a parameter, "
       "an open document).\n";
  // An empty "source" is therefore a valid reply too. classify_script_reply sees only the source
  // and returns Empty for it, so telling an answered question from a missing script takes the
  // "message" as well.
  p += "- A question about the scripting interface is answered with an empty \"source\" and the explanation in "
       "\"message\".\n";
  // 3. Never produce.
  p += "NEVER PRODUCE (CRITICAL \u2014 this is NOT the drawing console):\n";
  // classify_script_reply tests for these openings on a lower-cased copy, so "<!DOCTYPE" is
  // matched by its "<!doctype" entry, and returns Markup for them.
  p += "- No SVG, XML or HTML markup: \"source\" never starts with \"<svg\", \"<?xml\", \"<!DOCTYPE\" or any tag, and "
       "is never a picture of a script, of an editor or of a result. To draw the outcome, write the script that "
       "produces it.\n";
  // parse_script_reply would accept such an object, as it demands no particular key, but would
  // find no "source" in it.
  p += "- Never the {\"action\", \"svg\"} object of the drawing console.\n";
  p += "- Never markdown fences or prose around the object.\n";
  p += "- \"source\" is written verbatim into a .jsx file and run: anything that is not runnable ExtendScript is "
       "rejected.\n";
  // 4. The language.
  p += "THE LANGUAGE:\n";
  p += "- ES5 ExtendScript only: var and function. No let or const, no arrow functions, template literals, classes, "
       "destructuring, spread, getters or setters \u2014 the script runs through the application's Illustrator "
       "compatibility layer.\n";
  p += "- Open with #target illustrator and var doc = app.activeDocument;\n";
  p += "- Globals: app, activeDocument, documents, selection, activeLayer, $ ($.writeln prints into the Scripts "
       "palette's output pane), alert, confirm, prompt.\n";
  // 5. The DOM.
  p += "THE DOM (what really exists here):\n";
  p += "- Document: width, height, name, activeLayer, layers, pageItems, pathItems, textFrames, groupItems, "
       "selection, artboards.\n";
  p += "- Creating: pathItems.rectangle(top, left, width, height), pathItems.ellipse(top, left, width, height), "
       "pathItems.add() with setEntirePath([[x, y], ...]) and closed = true, textFrames.add() with contents and "
       "position, groupItems.add(), layers.add().\n";
  p += "- Every item: name, position, left, top, width, height, geometricBounds, visibleBounds, hidden, locked, "
       "opacity, zOrder(), move(), duplicate(), remove(), translate(dx, dy), rotate(degrees), resize(sx%, sy%), "
       "transform(matrix).\n";
  p += "- Paint: filled, fillColor, stroked, strokeColor, strokeWidth; colours are objects built with new "
       "RGBColor(), new CMYKColor(), new GrayColor(), new NoColor(), new GradientColor() or new PatternColor() and "
       "their channel properties \u2014 never literals.\n";
  p += "- Text: textFrames, contents, textRange.characterAttributes (size, textFont, fillColor), app.textFonts for "
       "the installed fonts, per-character styling through textRange.characters.\n";
  p += "- Matrices: app.getIdentityMatrix(), getRotationMatrix(), getScaleMatrix(), getTranslationMatrix(), "
       "concatenate\u2026\n";
  p += "- Menu commands with app.executeMenuCommand(): group, ungroup, selectall, deselectall, clear, the Live "
       "Pathfinder operations (Live Pathfinder Add, Subtract, Intersect, Exclude), undo, redo; app.redraw().\n";
  p += "- Empty stubs that must not be used: symbols, symbolItems, meshItems, graphItems, pluginItems, swatches, "
       "spots.\n";
  // 6. Conventions.
  p += "THIS APP'S CONVENTIONS:\n";
  // Five fields separated by bars. The demo at the end shows a line with the fifth left empty: key
  // hex, label "Colour (RRGGBB)", type string, default F5A623. Keep the two in step, since the
  // demo is the model's pattern for this syntax.
  p += "- Parameters: declare each one on a header comment line \"// @param <key> | <Label> | <type> | <default> | "
       "<extra>\" (types string, number, integer, boolean, choice; extra is \"min..max\" for numbers or "
       "comma-separated options for a choice). At run time they arrive in the global object LUMO_PARAMS: read "
       "each with a typeof guard and a default. A bare prompt() still works, but the declaration is preferred. "
       "Never a ScriptUI dialog.\n";
  p += "- The palette's Run button runs a script; a double click opens it in its own Script Console window.\n";
  p += "- Coordinates are user units with the origin at the top left and y growing down.\n";
  // The quoted sentence appears again in the demo's throw statement; both should read the same, so
  // that the model is shown a single wording.
  p += "- Read doc.selection once into a plain array; a selection script that finds nothing throws \"Nothing "
       "selected \u2014 select one or more objects first.\" and never falls back to the whole document.\n";
  p += "- End with app.redraw(); and a $.writeln line that reports what was done.\n";
  p += "- No #include, no file system access, no network.\n";
  // 7. The language rule.
  p += kLanguageRule;
  p += "\n";
  // 8. The dialect.
  p += "WHAT THE DIALECT LOOKS LIKE \u2014 the condensed shape of the application's own shipped demo scripts:\n";
  // The demo applies the conventions above: parameter header before #target, typeof guard with a
  // default, selection copied to an array, an error when it is empty, then redraw and report. With
  // the default F5A623 the substrings F5, A6 and 23 give red 245, green 166 and blue 35. Adjacent
  // literals are joined without a separator, so each script line needs its own line break.
  p += "// Recolour Selection \u2014 paints every selected path with one colour.\n"
       "// @param hex | Colour (RRGGBB) | string | F5A623 |\n"
       "#target illustrator\n"
       "var doc = app.activeDocument;\n"
       "var hex = (typeof LUMO_PARAMS !== \"undefined\" && typeof LUMO_PARAMS.hex === \"string\") ? LUMO_PARAMS.hex "
       ": \"F5A623\";\n"
       "var colour = new RGBColor();\n"
       "colour.red = parseInt(hex.substring(0, 2), 16);\n"
       "colour.green = parseInt(hex.substring(2, 4), 16);\n"
       "colour.blue = parseInt(hex.substring(4, 6), 16);\n"
       "var items = [];\n"
       "for (var i = 0; i < doc.selection.length; i++) items.push(doc.selection[i]);\n"
       "if (items.length === 0) throw new Error(\"Nothing selected \u2014 select one or more objects first.\");\n"
       "var count = 0;\n"
       "for (var j = 0; j < items.length; j++) {\n"
       "  if (items[j].typename === \"PathItem\") {\n"
       "    items[j].filled = true;\n"
       "    items[j].fillColor = colour;\n"
       "    count++;\n"
       "  }\n"
       "}\n"
       "app.redraw();\n"
       "$.writeln(\"Recoloured \" + count + \" path(s).\");";
  return p;
}

}  // namespace

// with_output_rules looks for this text in full, so a prompt holding a reworded copy gets the rule
// appended as well. The local static is initialised once, even when several threads make the first
// call together.
const std::string& language_rule() {
  static const std::string text = kLanguageRule;
  return text;
}

const std::string& console_output_rule() {
  static const std::string text = kOutputRule;
  return text;
}

// Every call returns the same string, so callers can keep the reference instead of copying a long
// text.
const std::string& pdf_system_prompt() {
  static const std::string text = console_prompt_text();
  return text;
}

const std::string& vector_editor_prompt() {
  static const std::string text = vector_prompt_text();
  return text;
}

const std::string& script_system_prompt() {
  static const std::string text = script_prompt_text();
  return text;
}

// Works on a copy and only ever appends. "Be brief." comes back as that line, then the output
// rule, then the language rule; the built-in console prompt comes back as it was.
std::string with_output_rules(const std::string& prompt) {
  std::string out = prompt;
  // The key is searched for with its quotation marks. A prompt that merely speaks of an action
  // still gets the rule, while one that defines its own shape with an "action" key keeps that
  // shape.
  if (out.find("\"action\"") == std::string::npos) out += "\n" + console_output_rule();
  if (out.find(language_rule()) == std::string::npos) out += "\n" + language_rule();
  return out;
}

// With the switch on, a blank base prompt or a copy of either built-in text gives the PDF
// console's prompt, and other text is sent with the missing rules added. With the switch off, the
// trimmed base prompt is the whole result, even when it is empty.
std::string system_prompt(const std::string& base_prompt, bool use_system_prompt, bool* custom) {
  const std::string base = trim(base_prompt);
  const bool is_custom = !base.empty() && base != vector_editor_prompt() && base != pdf_system_prompt();
  // The pointer may be null. A switched-off system prompt counts as custom even with a blank base
  // prompt, because the built-in text is not sent then either.
  if (custom) *custom = is_custom || !use_system_prompt;
  // Returns before with_output_rules, so no JSON shape is asked for here unless the user's own
  // text does so.
  if (!use_system_prompt) return base;
  return with_output_rules(is_custom ? base : pdf_system_prompt());
}

std::string user_message(const std::string& request) { return "User request: " + request; }

std::string prompt_preview(const std::string& text, std::size_t limit) {
  const std::string t = trim(text);
  if (t.size() <= limit) return t;
  // The limit of 0 tells format_text to leave the note uncut. The number is the bytes beyond the
  // limit: 250 bytes of ASCII with a limit of 200 give the first 200 and "+50 chars".
  return cut_utf8(t, limit) +
         format_text(0, " \u2026[+%zu chars \u2014 type /prompt for the full system prompt]", t.size() - limit);
}

}  // namespace veloai
