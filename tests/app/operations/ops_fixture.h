// What the operation dialogs' suites share: a host that records the calls and answers as a test
// sets it up, a real host over generated pages, the provider of the current host for the scope
// of a test, and a scripted dialog host that keeps each dialog shown and answers it as a user
// would (running the dialog's update and change callbacks on the way).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "host/null_document_host.h"
#include "host/velo_document_host.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/utf.h"

namespace optest {

inline std::u16string w(const std::string& s) { return velo::utf8_decode_to_utf16(s); }
inline std::string n(const std::u16string& s) { return velo::utf16_to_utf8(s); }

// Pages of 612 x 792, each showing "Page N".
inline std::string numbered_pages(int count, const std::string& word = "Page") {
  std::vector<std::string> resources, contents;
  for (int i = 0; i < count; ++i) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    contents.push_back("BT /F1 36 Tf 100 600 Td (" + word + " " + std::to_string(i + 1) + ") Tj ET");
  }
  return testpdf::pages_pdf(resources, contents);
}

// A host whose answers the test sets; the calls it got are logged.
struct RecordingHost : veloui::NullDocumentHost {
  bool open = true;
  int pages = 5;
  std::string name = "Report.pdf";
  std::string annotations = "[]";
  std::vector<std::string> log;
  std::function<veloui::DocumentHost::ImportSource(const std::string& password)> probe;
  std::int64_t next_object = 40;
  bool refuse_edits = false;
  std::vector<veloui::DocumentHost::LinkRow> links;
  veloui::DocumentHost::LinkSpec last_link;
  int image_requests = 0;
  gfx::ImagePtr image;

  bool has_document() override { return open; }
  std::string display_name() override { return open ? name : ""; }
  std::string document_path() override { return open ? "/tmp/" + name : ""; }
  int page_count() override { return open ? pages : 0; }
  // The whole document's list, which the operations never need: they ask for one page's.
  int whole_annotation_reads = 0;
  std::vector<int> annotation_pages_read;
  std::string annotations_json() override {
    ++whole_annotation_reads;
    return annotations;
  }
  std::string page_annotations_json(int page) override {
    annotation_pages_read.push_back(page);
    return annotations;
  }
  // The notes of a page, as the document lists them.
  std::string notes = "[]";
  std::vector<int> note_pages_read;
  std::string notes_json(int page) override {
    note_pages_read.push_back(page);
    return notes;
  }
  // Set: the notes are asked as a worker's read, answered when the test calls an ask back.
  bool notes_later = false;
  std::vector<JsonCallback> note_asks;
  std::int64_t generation = 1;
  bool notes_json_async(int page, JsonCallback done) override {
    if (!notes_later) return false;
    note_pages_read.push_back(page);
    note_asks.push_back(std::move(done));
    return true;
  }
  std::int64_t model_generation() override { return generation; }
  gfx::ImagePtr page_image(int page, float scale) override {
    ++image_requests;
    log.push_back("image " + std::to_string(page) + " " + std::to_string(int(scale * 1000)));
    return image;
  }
  std::int64_t add_stamp(int page, double x, double y, const std::string& stamp, const std::string& label, double r,
                         double g, double b) override {
    log.push_back("stamp " + std::to_string(page) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                  " " + stamp + " " + label + " " + std::to_string(int(r * 255 + 0.5)) + "/" +
                  std::to_string(int(g * 255 + 0.5)) + "/" + std::to_string(int(b * 255 + 0.5)));
    return refuse_edits ? 0 : next_object++;
  }
  std::int64_t add_note(int page, double x, double y, const char* text) override {
    log.push_back("add_note " + std::to_string(page) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                  " " + text);
    return refuse_edits ? 0 : next_object++;
  }
  bool edit_note(int page, int object, const char* text) override {
    log.push_back("edit_note " + std::to_string(page) + " " + std::to_string(object) + " " + text);
    return true;
  }
  bool delete_annotation(int page, int object) override {
    log.push_back("delete " + std::to_string(page) + " " + std::to_string(object));
    return true;
  }
  std::int64_t add_sound(int page, double x, double y, const std::string& samples, double rate, int channels, int bits,
                         bool is_signed) override {
    log.push_back("sound " + std::to_string(page) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                  std::to_string(samples.size()) + " " + std::to_string(int(rate)) + " " + std::to_string(channels) +
                  " " + std::to_string(bits) + (is_signed ? " signed" : " raw"));
    return refuse_edits ? 0 : next_object++;
  }
  std::vector<veloui::DocumentHost::LinkRow> page_links(int page) override {
    log.push_back("links " + std::to_string(page));
    return links;
  }
  std::int64_t add_link(int page, double x, double y, double lw, double lh, const LinkSpec& spec) override {
    last_link = spec;
    log.push_back("add_link " + std::to_string(page) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                  " " + std::to_string(int(lw)) + "x" + std::to_string(int(lh)));
    return refuse_edits ? 0 : next_object++;
  }
  bool edit_link(int page, int object, const LinkSpec& spec) override {
    last_link = spec;
    log.push_back("edit_link " + std::to_string(page) + " " + std::to_string(object));
    return !refuse_edits;
  }
  std::vector<int> page_range(int first, int last, int parity) override {
    std::vector<int> out;
    for (int p = std::max(1, first); p <= std::min(last, pages); ++p)
      if (parity == 0 || (parity == 1 && p % 2 == 1) || (parity == 2 && p % 2 == 0)) out.push_back(p - 1);
    return out;
  }
  bool extract_pages(const std::vector<int>& list, std::string* bytes, std::string* error) override {
    std::string s = "extract";
    for (int p : list) s += " " + std::to_string(p);
    log.push_back(s);
    if (refuse_edits) {
      if (error) *error = "no way";
      return false;
    }
    if (bytes) *bytes = "%PDF-bytes";
    return true;
  }
  ImportSource inspect_import_source(const std::string& bytes, const std::string& source_name,
                                     const std::string& password) override {
    log.push_back("probe " + source_name + " [" + password + "]");
    if (probe) return probe(password);
    ImportSource s;
    s.ok = !bytes.empty();
    s.name = source_name;
    s.page_count = 3;
    return s;
  }
  InsertOutcome insert_pages_from_file(const std::string&, const std::vector<int>& list, int at,
                                       const std::string& password) override {
    std::string s = "insert at " + std::to_string(at) + " [" + password + "]";
    for (int p : list) s += " " + std::to_string(p);
    log.push_back(s);
    InsertOutcome o;
    o.ok = !refuse_edits;
    o.message = refuse_edits ? "it collides" : "";
    o.widget_count = 2;
    return o;
  }
  std::string last() const { return log.empty() ? std::string() : log.back(); }
};

// The current host for the length of a scope.
class HostScope {
 public:
  explicit HostScope(veloui::DocumentHost* host) { veloui::set_document_host_provider([host] { return host; }); }
  ~HostScope() { veloui::set_document_host_provider(nullptr); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
};

// A dialog host that keeps what it is shown. answer() runs like a user's dialog: it applies the
// edits, calls on_change for a pressed action, runs update, then closes with the button.
class ScriptedDialogs {
 public:
  struct Shown {
    velowin::DlgSpec spec;
    velowin::DlgDone done;
    bool primary_enabled = true;
  };
  ScriptedDialogs() {
    velowin::set_dialog_show_hook([this](const velowin::DlgSpec& spec, velowin::DlgDone done) {
      auto s = std::make_shared<Shown>();
      s->spec = spec;
      s->done = std::move(done);
      run_update(*s);
      shown.push_back(s);
      return true;
    });
  }
  ~ScriptedDialogs() { velowin::set_dialog_show_hook(nullptr); }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  static void run_update(Shown& s) {
    bool enabled = true;
    if (s.spec.update) s.spec.update(s.spec.fields, &enabled);
    s.primary_enabled = enabled;
  }
  Shown& top() { return *shown.back(); }
  velowin::DlgField* field(const std::string& id) {
    for (velowin::DlgField& f : top().spec.fields)
      if (f.id == id) return &f;
    return nullptr;
  }
  void set_text(const std::string& id, const std::string& text) {
    if (velowin::DlgField* f = field(id)) f->text = w(text);
    run_update(top());
  }
  void set_index(const std::string& id, int index) {
    if (velowin::DlgField* f = field(id)) f->index = index;
    if (top().spec.on_change) top().spec.on_change(id, top().spec.fields);
    run_update(top());
  }
  // Checks the radio button and clears the others of its group.
  void check(const std::string& id) {
    velowin::DlgField* f = field(id);
    if (!f) return;
    const std::string group = f->group;
    for (velowin::DlgField& g : top().spec.fields)
      if (g.kind == velowin::kDlgRadio && g.group == group) g.checked = g.id == id;
    if (top().spec.on_change) top().spec.on_change(id, top().spec.fields);
    run_update(top());
  }
  void press(const std::string& id) {
    if (top().spec.on_change) top().spec.on_change(id, top().spec.fields);
    run_update(top());
  }
  void tick() {
    if (top().spec.on_tick) top().spec.on_tick(top().spec.fields);
  }
  // Closes the newest dialog with the button; the completion may open the next one.
  void answer(velowin::DlgButton button) {
    std::shared_ptr<Shown> s = shown.back();
    shown.pop_back();
    velowin::DlgValues values;
    values.fields = s->spec.fields;
    if (s->done) s->done(button, values);
    if (s->spec.on_closed) s->spec.on_closed(button);
  }
  std::vector<std::shared_ptr<Shown>> shown;
};

}  // namespace optest
