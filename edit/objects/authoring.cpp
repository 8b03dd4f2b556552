/*
 * Helpers for writing new operators and resources into a page, and the edit that changes one kind
 * of graphics state for a single object. Authored text is parsed into operators, with a line break
 * in front where it would fuse with the operator before it. Range checks tell whether operators
 * can be moved or wrapped without breaking q/Q pairs or marked content. Resources are prepared as
 * journal entries that hold the binding before and after. apply_state_ops brings the operator
 * helpers together, trying three placements in turn through verify_and_commit.
 */
#include "edit/objects/authoring.h"

#include <exception>
#include <limits>

namespace pdfw {
namespace {

using pdfc::OpCode;

bool sets_state(OpCode c, StateKind kind) {
  switch (kind) {
    case StateKind::fill_colour:
      return c == OpCode::cs || c == OpCode::sc || c == OpCode::scn || c == OpCode::g || c == OpCode::rg ||
             c == OpCode::k;
    case StateKind::stroke_colour:
      return c == OpCode::CS || c == OpCode::SC || c == OpCode::SCN || c == OpCode::G || c == OpCode::RG ||
             c == OpCode::K;
    case StateKind::line_width:
      return c == OpCode::w;
    // With no operator counted for ext_gstate, last_state_setter gives -1 for it and
    // apply_state_ops goes straight to inserting.
    case StateKind::ext_gstate:
      return false;
  }
  return false;
}

// Relies on the marked-content codes standing together in OpCode, from MP to EMC.
bool is_marked_content(OpCode c) { return c >= OpCode::MP && c <= OpCode::EMC; }

// Whether [first, end) of `segs` holds operator `op` inside a selectable object.
bool inside_selectable(const pdfc::Segmentation& segs, int32_t op) {
  for (const pdfc::Segment& s : segs.segments) {
    // Segments are in order of first_op, so none after this one can hold the operator.
    if (s.first_op > op) break;
    if (op < s.end_op && is_content_object_kind(s.kind)) return true;
  }
  return false;
}

}  // namespace

// The characters that end a token in PDF syntax, white space and delimiters, are the ones not
// regular; bytes from 128 up count as regular.
bool is_regular_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\f': case '\r': case ' ':
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return false;
    default:
      return true;
  }
}

// Two tokens fuse when regular characters meet: ET and BT need a break, whereas ET before /F1 does
// not, as the slash starts a new token.
bool needs_separator(std::string_view left, std::string_view right) {
  return !left.empty() && !right.empty() && is_regular_char(static_cast<unsigned char>(left.back())) &&
         is_regular_char(static_cast<unsigned char>(right.front()));
}

bool parse_authored(std::string_view text, std::vector<pdfc::Op>* ops) {
  pdfc::ContentList list;
  try {
    list = pdfc::parse_content(text);
  } catch (const std::exception&) {
    return false;
  }
  // Leftover text or an empty list counts as failure, so success means at least one operator. *ops
  // is left alone on failure, and ops may be null for a mere check.
  if (list.problems != 0 || !list.tail.empty() || list.ops.empty()) return false;
  if (ops) *ops = std::move(list.ops);
  return true;
}

// index is the operator the text will follow. An index outside the list, such as -1 at the start
// of the page, means no neighbour and no line break.
bool parse_authored_after(std::string_view text, const pdfc::ContentList& list, int32_t index,
                          std::vector<pdfc::Op>* ops) {
  if (index >= 0 && static_cast<size_t>(index) < list.ops.size() &&
      needs_separator(list.ops[static_cast<size_t>(index)].text, text)) {
    std::string separated = "\n";
    separated.append(text);
    return parse_authored(separated, ops);
  }
  return parse_authored(text, ops);
}

// Drops every character but ASCII letters, digits, hyphen, dot and underscore: "AB+My Font"
// becomes "ABMyFont". A name with nothing left gets the fallback.
std::string embedded_base_name(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_')
      out.push_back(ch);
  }
  return out.empty() ? std::string(kEmbeddedFontFallbackName) : out;
}

// Finds the setter still in effect just before operator index, or -1. For the operators rg, q, g,
// Q and the fill colour, index 3 gives 2, but index 4 gives 0, because Q brings back what held at
// its q.
int32_t last_state_setter(const pdfc::ContentList& list, int32_t index, StateKind kind) {
  const int32_t n = static_cast<int32_t>(std::min<size_t>(list.ops.size(), std::numeric_limits<int32_t>::max()));
  index = std::min(index, n);
  int32_t answer = -1;
  std::vector<int32_t> saved;
  for (int32_t i = 0; i < index; ++i) {
    const OpCode c = list.ops[static_cast<size_t>(i)].code;
    if (c == OpCode::q) {
      saved.push_back(answer);
    } else if (c == OpCode::Q) {
      // A Q without a matching q has nothing to bring back and leaves the answer as it is.
      if (!saved.empty()) {
        answer = saved.back();
        saved.pop_back();
      }
    } else if (sets_state(c, kind)) {
      answer = i;
    }
  }
  return answer;
}

bool q_balanced(const pdfc::ContentList& list, int32_t begin, int32_t end) {
  begin = std::max(begin, 0);
  end = static_cast<int32_t>(std::min<int64_t>(end, static_cast<int64_t>(list.ops.size())));
  int64_t depth = 0;
  for (int32_t i = begin; i < end; ++i) {
    const OpCode c = list.ops[static_cast<size_t>(i)].code;
    if (c == OpCode::q) ++depth;
    // Equal counts are not enough: in "Q q" the Q would close a q from outside the range, so a
    // negative depth fails at once.
    if (c == OpCode::Q && --depth < 0) return false;
  }
  return depth == 0;
}

bool mc_crosses_range(const pdfc::ContentList& list, const pdfc::Segmentation& segs, int32_t begin, int32_t end) {
  auto inside = [&](int64_t op) { return op >= begin && op < end; };
  for (const pdfc::McSpan& span : segs.mc_spans) {
    const int64_t close = span.end_op < 0 ? std::numeric_limits<int64_t>::max() : span.end_op;
    // A span crosses when just one of its ends is inside. For the range 4 to 9, spans 5 to 8 and 2
    // to 12 pass, 6 to 10 does not. An unclosed span ends beyond any range.
    if (inside(span.begin_op) != inside(close)) return true;
  }
  // With unbalanced marked content the recorded pairs do not settle what belongs together, so any
  // marked-content operator in the range counts as crossing.
  if (!segs.mc_balanced && begin < end) {
    const int32_t stop = static_cast<int32_t>(std::min<int64_t>(end, static_cast<int64_t>(list.ops.size())));
    for (int32_t i = std::max(begin, 0); i < stop; ++i)
      if (is_marked_content(list.ops[static_cast<size_t>(i)].code)) return true;
  }
  return false;
}

// Writes result just on failure, so on true the caller finds it unchanged.
bool range_is_separable(const pdfc::ContentList& list, const pdfc::Segmentation& segs, int32_t begin, int32_t end,
                        WbResult& result) {
  if (!q_balanced(list, begin, end)) {
    result = WbResult::refused(Refusal::unbalanced_range, "q/Q unbalanced inside the range");
    return false;
  }
  if (mc_crosses_range(list, segs, begin, end)) {
    result = WbResult::refused(Refusal::mc_crossing, "a marked-content span crosses the range");
    return false;
  }
  return true;
}

std::string free_resource_name(const pdfi::ResMap& map, std::string_view prefix) {
  // Takes the lowest number not in use: with X0 and X2 in the map, prefix X gives X1.
  for (uint64_t n = 0;; ++n) {
    std::string name(prefix);
    name += std::to_string(n);
    if (map.find(name) == map.end()) return name;
  }
}

const pdfi::ResMap& page_resource_map(const pdfm::PageRec& page, int32_t category) {
  switch (category) {
    case pdfm::kResExtGState: return page.resources().extgstate;
    case pdfm::kResFont: return page.resources().font;
    case pdfm::kResXObject: return page.resources().xobject;
    default: return page.resources().colorspace;
  }
}

pdfi::ResMap& page_resource_map(pdfm::PageRec& page, int32_t category) {
  // Dropping const is allowed because the page came in as non-const.
  return const_cast<pdfi::ResMap&>(page_resource_map(static_cast<const pdfm::PageRec&>(page), category));
}

// Must be built before the new binding goes into the page: what the map and the added_resources
// record hold now is saved as the state before the change.
pdfm::JournalEntry resource_entry(const pdfm::PageRec& page, int page_id, int32_t category, const std::string& name,
                                  const pdfm::ResourceRef& binding, int32_t minted_index, QPDFObjGen object) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageResource;
  e.res_page = page_id;
  e.res_category = category;
  e.res_name = name;
  e.res_after = binding;
  e.res_minted_after = minted_index;
  e.res_object_after = object;
  const pdfi::ResMap& map = page_resource_map(page, category);
  auto it = map.find(name);
  e.res_had_before = it != map.end();
  if (e.res_had_before) e.res_before = it->second;
  for (const pdfm::AddedResource& r : page.added_resources) {
    if (r.category == category && r.name == name) {
      e.res_record_existed = true;
      e.res_record_before = r;
      break;
    }
  }
  return e;
}

bool mint_resource(pdfm::Doc& doc, int page, const pdfm::PageRec& rec, int32_t category, const std::string& name,
                   const std::string& text, const char* description, std::vector<pdfm::JournalEntry>* entries,
                   std::string* error) {
  // Bound in the document's scratch object space, as session objects are while they only live
  // in the journal.
  pdfm::ResourceRef binding;
  // The text is parsed before anything is minted, so text that does not parse returns with entries
  // untouched and the reason in *error.
  try {
    binding.handle = doc.import_target().makeIndirectObject(QPDFObjectHandle::parse(text, description));
    binding.ref = binding.handle.getObjGen();
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  const int32_t index = doc.mint_object(text, "", false);
  // Both entries carry the same minted index, which ties the page's binding to the object. The
  // page itself is not changed here.
  entries->push_back(minted_live_entry(index));
  entries->push_back(resource_entry(rec, page, category, name, binding, index));
  return true;
}

pdfm::JournalEntry minted_live_entry(int32_t index) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::MintedLive;
  e.mint_index = index;
  return e;
}

// Tries the edit in three places, from the smallest change to the largest. Just a gstate_mismatch
// leads on to the next; success or any other refusal is returned at once. state_edit records which
// placement was committed, from 1 to 3.
WbResult apply_state_ops(pdfm::Doc& doc, int page, const Prepared& prep, const std::string& text, StateKind kind,
                         const std::string& label, const FamilyVerifier& verifier,
                         const std::vector<pdfm::JournalEntry>* extra) {
  if (!prep.page || prep.target < 0 || static_cast<size_t>(prep.target) >= prep.segs.segments.size())
    return WbResult::refused(Refusal::verify_failed, "internal: bad op window");
  const pdfc::ContentList& content = prep.page->content;
  const pdfc::Segment& target = prep.segs.segments[static_cast<size_t>(prep.target)];
  const int32_t b = target.first_op, e = target.end_op;
  std::vector<pdfc::Op> ops;

  // 1. Replace the setter in effect, when no object owns it.
  const int32_t s = last_state_setter(content, b, kind);
  // A setter inside a selectable object belongs to that object, so it is left alone and the new
  // operators go before the target instead.
  if (s >= 0 && !inside_selectable(prep.segs, s)) {
    if (!parse_authored_after(text, content, s - 1, &ops))
      return WbResult::refused(Refusal::verify_failed, "authored state ops did not parse");
    WbResult r = verify_and_commit(doc, page, prep, s, s + 1, std::move(ops), label, verifier, prep.target, extra);
    if (r.ok) r.state_edit = 1;
    if (r.code != Refusal::gstate_mismatch) return r;
  }

  // 2. Insert before the object.
  ops.clear();
  if (!parse_authored_after(text, content, b - 1, &ops))
    return WbResult::refused(Refusal::verify_failed, "authored state ops did not parse");
  {
    // The window from b to b is empty, so this inserts and removes nothing.
    WbResult r = verify_and_commit(doc, page, prep, b, b, std::move(ops), label, verifier, prep.target, extra);
    if (r.ok) r.state_edit = 2;
    if (r.code != Refusal::gstate_mismatch) return r;
  }

  // 3. Wrap the object in q ... Q.
  if (target.clips) return WbResult::refused(Refusal::clip_installer, "object arms a clip inherited by later content");
  WbResult range;
  // The added q and Q must pair with each other, which they do if the object's own q/Q are
  // balanced.
  if (!range_is_separable(content, prep.segs, b, e, range)) return range;
  std::vector<pdfc::Op> wrapped;
  const std::string opening = "q\n" + text;
  // At least two operators are needed: the q and one that sets state.
  if (!parse_authored_after(opening, content, b - 1, &wrapped) || wrapped.size() < 2)
    return WbResult::refused(Refusal::verify_failed, "authored q + state ops did not parse");
  wrapped.insert(wrapped.end(), content.ops.begin() + b, content.ops.begin() + e);
  std::string closing = "Q\n";
  // The object's last operator may end in a regular character, and Tj directly followed by Q would
  // read as TjQ.
  if (!wrapped.back().text.empty() && is_regular_char(static_cast<unsigned char>(wrapped.back().text.back())))
    closing.insert(closing.begin(), '\n');
  std::vector<pdfc::Op> close_ops;
  if (!parse_authored(closing, &close_ops) || close_ops.size() != 1 || close_ops[0].code != OpCode::Q)
    return WbResult::refused(Refusal::verify_failed, "authored Q did not parse");
  wrapped.push_back(std::move(close_ops[0]));
  // This is the last placement, so its result is returned whatever it is, a mismatch included.
  WbResult r = verify_and_commit(doc, page, prep, b, e, std::move(wrapped), label, verifier, prep.target, extra);
  if (r.ok) r.state_edit = 3;
  return r;
}

}  // namespace pdfw
