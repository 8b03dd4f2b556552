// Fixtures of the outline, link and tag tests: documents built object by object, opened into a
// model, and velotool run on files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"

namespace outlinetest {

// Objects: 1 catalog (with `catalog_extra` inside), 2 pages, 3 .. 2 + n the pages (612 x 792,
// page i with `page_extra[i]` inside when given), then `extra` numbered from 3 + n.
inline std::string doc_pdf(int pages, const std::string& catalog_extra, const std::vector<std::string>& extra = {},
                           const std::vector<std::string>& page_extra = {}) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    const std::string more = static_cast<size_t>(i) < page_extra.size() ? page_extra[static_cast<size_t>(i)] : "";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + more + " >>");
  }
  objs[1] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>";
  objs.insert(objs.end(), extra.begin(), extra.end());
  return testpdf::make_pdf(objs);
}

inline bool open(pdfm::Doc& doc, std::string bytes) {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), "");
  return r.ok;
}

// Deletes page record `record`, shown at `position`, as one step.
inline void remove_page(pdfm::Doc& doc, int record, int position) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageRemove;
  e.remove_page = record;
  e.remove_position = position;
  pdfm::JournalStep step;
  step.label = "Delete Pages";
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
}

inline std::string corpus(const std::string& rel) { return std::string(VELO_CORPUS_DIR) + "/" + rel; }

inline bool have_tools() {
  return testshell::tool_exists("qpdf") && testshell::tool_exists("pdfinfo") && testshell::tool_exists("mutool");
}

#define OUTLINE_NEED_FILE(path)                                                                      \
  do {                                                                                               \
    if (testpdf::read_file(path).empty()) GTEST_SKIP() << "corpus file absent: " << path;            \
    if (!outlinetest::have_tools()) GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools are needed"; \
  } while (0)

struct ToolRun {
  int status = -1;
  std::string out;
  velowin::JsonValue json;
};

// Runs velotool with `args` (already quoted), standard error dropped; parses standard output.
inline ToolRun velotool(const std::string& args) {
  ToolRun r;
  r.out = testshell::capture(std::string("'") + VELOTOOL_PATH + "' " + args + " 2>/dev/null", &r.status);
  std::string error;
  velowin::json_parse(r.out, &r.json, &error);
  return r;
}

// Like velotool, with standard error in `out` instead.
inline ToolRun velotool_stderr(const std::string& args) {
  ToolRun r;
  r.out = testshell::capture(std::string("'") + VELOTOOL_PATH + "' " + args + " 2>&1 >/dev/null", &r.status);
  return r;
}

inline std::string sh(const std::string& cmd, int* status = nullptr) { return testshell::capture(cmd, status); }

// A temporary folder removed with the object.
struct Dir {
  std::string path = testshell::temp_dir("velo-outline");
  ~Dir() { testshell::remove_dir(path); }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string p = path + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }
};

inline const velowin::JsonValue& member(const velowin::JsonValue& v, const std::string& key) {
  static const velowin::JsonValue null;
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : null;
}

// The entries of `velotool edit` run with a script, saved to `out` with `--save mode` when
// `out` is not empty.
inline ToolRun edit(const Dir& dir, const std::string& file, const std::string& script, const std::string& out = "",
                    const std::string& mode = "") {
  const std::string s = dir.write("script.json", script);
  std::string args = "edit '" + file + "' '" + s + "'";
  if (!out.empty()) args += " -o '" + out + "'";
  if (!mode.empty()) args += " --save " + mode;
  return velotool(args);
}

}  // namespace outlinetest
