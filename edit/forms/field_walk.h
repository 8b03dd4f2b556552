// The walk of an interactive form's field tree, bounded against hostile files, with the values
// each node inherits from its ancestors; and two small dictionary accessors. The form reader
// and the signature inspection both walk the tree through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfd {

// The key's value (key with its slash); the null object when `h` is not a dictionary or lacks
// the key. Never throws.
QPDFObjectHandle dict_get(QPDFObjectHandle h, const std::string& key);
// The name with its slash when `h` is a name, else "".
std::string name_or_empty(QPDFObjectHandle h);

namespace detail {

// One node of the field tree, as the walk hands it to its visitor.
struct FieldNode {
  QPDFObjectHandle dict = QPDFObjectHandle::newNull();  // the node's dictionary, after the resolver
  QPDFObjectHandle node = QPDFObjectHandle::newNull();  // the entry as found in /Fields or /Kids
  QPDFObjectHandle kids = QPDFObjectHandle::newNull();  // its /Kids value
  QPDFObjectHandle v = QPDFObjectHandle::newNull();     // own /V, else the parent's (null: none)
  std::string full_name;  // partial names joined by "."
  std::string ft;         // own /FT name with its slash, else the parent's
  std::string da;         // own /DA bytes, else the parent's
  int64_t ff = 0;
  int32_t q = -1;
  int32_t max_len = -1;
  int32_t depth = 0;
  bool named = false;          // names a field of its own (see names_field), or a top-level entry
  bool has_named_kid = false;  // a named field below it (see has_named_descendant)
  bool is_widget = false;
};

inline constexpr int kMaxFieldEntries = 4096;  // per /Fields or /Kids array
inline constexpr int kMaxFieldDepth = 32;
inline constexpr int kMaxFieldNodes = 20000;

// Whether a node below /Fields (depth > 0) is a field of its own, named by its /T, as qpdf
// reads a form: it has a non-empty /T and is a node with /Kids, one that names its /Parent, or
// no annotation. A widget that names no parent belongs to the field that lists it, /T or not.
bool names_field(QPDFObjectHandle node);
// Whether a field with these kids has named fields below it: a named kid, or one reached
// through kids without a name of their own (which belong to the field).
bool has_named_descendant(QPDFObjectHandle kids);

using FieldVisitor = std::function<void(const FieldNode&)>;
using FieldResolver = std::function<QPDFObjectHandle(QPDFObjectHandle)>;

// One node of the tree as the walk below reads it, its inherited attributes taken from `parent`
// (an empty node above /Fields); false when `h` is no dictionary.
bool read_field_node(QPDFObjectHandle h, const FieldNode& parent, int depth, const FieldResolver& resolver,
                     FieldNode* out);

// Visits every node of the tree under `acro_form`'s /Fields, parents before kids, kids in array
// order, each indirect object at most once; nothing when `acro_form` is not a dictionary, the
// visitor is empty or /Fields is not an array. Malformed parts are skipped silently.
void walk_fields(QPDFObjectHandle acro_form, const FieldVisitor& visitor, const FieldResolver& resolver = {});
// The same, `safe_point` (if any) asked before each node: once it answers false the walk ends
// there, and the answer is false.
bool walk_fields_stepping(QPDFObjectHandle acro_form, const FieldVisitor& visitor,
                          const std::function<bool()>& safe_point, const FieldResolver& resolver = {});

}  // namespace detail
}  // namespace pdfd
