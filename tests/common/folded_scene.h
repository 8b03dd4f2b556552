// Scenes whose blank page groups fold, against the same text parsed as before groups folded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scene/model/parser.h"

namespace folded_scene {

// The text parsed as it was before groups folded: the class is renamed in the text, so that no
// group folds, and named back in the tree.
inline svgscene::ParseResult parse_whole(std::string text) {
  const std::string from = "class=\"lumo-pdf-page\"", to = "class=\"lumo-pdf-pagX\"";
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to);
  svgscene::ParseResult parsed = svgscene::parse(text);
  std::vector<svgscene::Node*> work{&parsed.root};
  while (!work.empty()) {
    svgscene::Node* n = work.back();
    work.pop_back();
    for (svgscene::Attr& a : n->attrs)
      if (a.qname == "class" && a.value == "lumo-pdf-pagX") a.value = "lumo-pdf-page";
    for (svgscene::Node& c : n->children) work.push_back(&c);
  }
  return parsed;
}

// How many groups below `root` are held folded.
inline std::size_t folded_count(const svgscene::Node& root) {
  std::size_t n = 0;
  std::vector<const svgscene::Node*> work{&root};
  while (!work.empty()) {
    const svgscene::Node* at = work.back();
    work.pop_back();
    n += at->sheet ? 1 : 0;
    for (const svgscene::Node& c : at->children) work.push_back(&c);
  }
  return n;
}

}  // namespace folded_scene
