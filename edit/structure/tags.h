// The logical structure of a tagged PDF read into an owned tree, with the catalog's
// accessibility facts, and printed as the JSON the tags palette reads. Every object is read in
// its current state (an edit's replacement before the document is saved). Reading never fails:
// limits and damage end a branch with a note.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {
class Doc;
}

namespace pdfa {

enum NodeKind : int32_t { kElement = 0, kContent = 1, kObject = 2 };

struct StructNode {
  std::string id;  // "12 0" of an indirect element; empty otherwise
  NodeKind kind = kElement;
  std::string type;         // /S without its slash
  std::string mapped_type;  // the role map's answer when it differs from `type`
  std::string title;
  std::string lang;
  std::string expansion;
  bool has_alt = false;
  std::string alt;
  bool has_actual_text = false;
  std::string actual_text;
  int32_t page = -1;  // page position
  int32_t mcid = -1;
  std::string object;  // /OBJR /Obj as "12 0"
  std::vector<StructNode> kids;
};

struct StructTree {
  bool present = false;
  bool has_marked = false;
  bool marked = false;
  std::string lang;
  bool has_display_doc_title = false;
  bool display_doc_title = false;
  bool truncated = false;
  int32_t count = 0;   // elements read
  int32_t leaves = 0;  // content and object nodes read
  std::vector<StructNode> roots;
  std::vector<std::string> notes;
};

inline constexpr int kMaxTagDepth = 128;
inline constexpr int32_t kMaxTagNodes = 200000;
inline constexpr size_t kMaxTagNotes = 32;
inline constexpr int kMaxRoleSubstitutions = 16;
// /K arrays entered in one reading; arrays that share others can be reached exponentially often.
inline constexpr int32_t kMaxTagArrayVisits = 200000;

class TreeReader {
 public:
  explicit TreeReader(const pdfm::Doc& doc) : doc(doc) {}

  void map_pages();
  void read_catalog();
  void read_role_map(QPDFObjectHandle root);
  void walk(QPDFObjectHandle object, int32_t page, std::vector<StructNode>& out, int depth);
  std::string resolve_role(const std::string& type) const;
  int32_t page_of(QPDFObjectHandle ref) const;
  void note(std::string text);

  const pdfm::Doc& doc;
  std::map<QPDFObjGen, int32_t> pages;
  std::map<std::string, std::string> roles;
  std::set<QPDFObjGen> visited;
  StructTree tree;

 private:
  void walk_array(QPDFObjectHandle array, int32_t page, std::vector<StructNode>& out, int depth);
  std::set<QPDFObjGen> array_path_;  // indirect /K arrays being walked
  int32_t array_visits_ = 0;
  bool array_cap_noted_ = false;
};

StructTree read(const pdfm::Doc& doc);
// The object's replacement when an edit made one, else the object itself.
QPDFObjectHandle live(const pdfm::Doc& doc, QPDFObjectHandle object);
std::string object_id_text(QPDFObjGen id);
std::string name_text(QPDFObjectHandle object);
// A string as UTF-8 (PDFDocEncoding, UTF-16 or UTF-8 with a byte-order mark); "" for others.
std::string string_text(QPDFObjectHandle object);

std::string tree_json(const StructTree& tree);
void append_node_json(std::string& out, const StructNode& node);

}  // namespace pdfa
