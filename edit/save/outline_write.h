// Reading the outline model for writing: live children, visible counts, pre-order and /XYZ
// destinations, shared by the incremental update and the full rebuild.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/outline.h"

namespace pdfm {

// Outline items deeper than this below the top level are neither listed nor counted.
inline constexpr int kMaxOutlineWriteDepth = 64;

// "N G R" when h is a dictionary whose value for `key` is an indirect object; else "".
std::string key_ref(QPDFObjectHandle h, const std::string& key);
// The live children of `parent` (-1: the top level) in order. Throws std::out_of_range for an
// item index outside the outline.
std::vector<int> outline_children(const Outline& outline, int parent);
// Live descendants shown when `item` is open: each live child, plus its own count when open.
int outline_visible_count(const Outline& outline, int item, int depth);
// Every reachable live item below `parent`, each before its descendants.
void outline_preorder(const Outline& outline, int parent, int depth, std::vector<int>& out);
// "[ <page> /XYZ left top zoom ]", "null" for a value not set (zoom also when not above 0).
std::string xyz_dest_text(const Bookmark& b, const std::string& page_ref);
// /Parent, /First, /Last, /Next, /Prev, /Count and /Title: the keys the outline writer sets.
bool is_outline_link_key(const std::string& key);

}  // namespace pdfm
