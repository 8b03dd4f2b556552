// A document host for the editing palettes' tests: the texts the palettes read (annotations,
// markups, inks, colour space, selection paint), an asynchronous annotation read the test
// delivers itself, and every change recorded with the answer the test chose.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/null_document_host.h"

namespace testpal {

struct EditingHost : veloui::NullDocumentHost {
  bool document = true;
  std::int64_t generation = 1;
  std::string annotations = "[]";
  std::string markups = "[]";
  std::string inks = "[]";
  std::string space;
  PaintState paint;
  // The asynchronous read: accepted (the callbacks wait here) or declined.
  bool accept_async = true;
  std::vector<std::pair<JsonCallback, std::uint64_t>> pending_reads;
  int sync_reads = 0;
  int markup_reads = 0;
  std::vector<int> markup_pages;
  // Answers of the changes, and what they were asked.
  bool accept = true;
  std::string refusal;
  std::vector<std::string> calls;
  std::vector<MarkupStyle> styles;
  std::vector<std::string> paints;

  bool has_document() override { return document; }
  std::int64_t model_generation() override { return generation; }
  std::string annotations_json() override {
    ++sync_reads;
    return document ? annotations : "[]";
  }
  bool annotations_json_async(JsonCallback done) override {
    if (!document || !done || !accept_async) return false;
    pending_reads.emplace_back(std::move(done), std::uint64_t(generation));
    return true;
  }
  // Delivers the oldest outstanding read with the current list (or the given text).
  void deliver(const std::string* json = nullptr) {
    if (pending_reads.empty()) return;
    auto [done, g] = std::move(pending_reads.front());
    pending_reads.erase(pending_reads.begin());
    done(json ? *json : annotations, g);
  }
  bool edit_note(int page, int object, const char* text) override {
    calls.push_back("edit_note " + std::to_string(page) + " " + std::to_string(object) + " " + text);
    return accept;
  }
  bool delete_annotation(int page, int object) override {
    calls.push_back("delete " + std::to_string(page) + " " + std::to_string(object));
    return accept;
  }
  bool set_note_color(int page, int object, double r, double g, double b) override {
    calls.push_back("note_color " + std::to_string(page) + " " + std::to_string(object) + " " + std::to_string(r) +
                    "," + std::to_string(g) + "," + std::to_string(b));
    return accept;
  }
  std::string markups_json(int page) override {
    ++markup_reads;
    markup_pages.push_back(page);
    return document ? markups : "[]";
  }
  bool restyle_markup(int page, int object, const MarkupStyle& style, std::string* err) override {
    calls.push_back("restyle " + std::to_string(page) + " " + std::to_string(object));
    styles.push_back(style);
    if (!accept && err) *err = refusal;
    return accept;
  }
  bool apply_paint(const std::string& json, std::string* err) override {
    paints.push_back(json);
    if (!accept && err) *err = refusal;
    return accept;
  }
  PaintState selection_paint() override { return paint; }
  std::string document_color_model() override { return document ? space : ""; }
  std::string document_inks_json() override { return document ? inks : "[]"; }
};

// Installs the host as the current one for a test's life.
struct HostScope {
  explicit HostScope(veloui::DocumentHost* host) {
    veloui::set_document_host_provider([host] { return host; });
  }
  ~HostScope() { veloui::set_document_host_provider({}); }
};

}  // namespace testpal
