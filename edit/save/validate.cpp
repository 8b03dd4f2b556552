#include "edit/save/validate.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>

#include "edit/save/dict_text.h"
#include "edit/save/update_run.h"
#include "pdf/model/capped_sink.h"

namespace pdfm {
namespace {

std::string fmt(const char* format, size_t a, double b, double c, double d, double e) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c, d, e);
  return buf;
}

bool is_name(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

// The page's content decoded and joined as the page loader joins it (streams by one line feed),
// up to `cap` bytes; false when a stream does not decode.
bool reopened_content(QPDFObjectHandle page, size_t cap, std::string* out) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (QPDFObjectHandle s : contents.aitems()) {
      if (s.isNull()) continue;
      if (!s.isStream()) return false;
      streams.push_back(s);
    }
  } else if (!contents.isNull()) {
    return false;
  }
  for (QPDFObjectHandle& s : streams) {
    if (!out->empty()) {
      if (out->size() >= cap) return true;
      out->push_back('\n');
    }
    CappedSink sink(out, cap);
    try {
      if (!s.pipeStreamData(&sink, 0, qpdf_dl_generalized, false, false)) return false;
    } catch (const BudgetExceeded&) {
      return true;  // longer than the model's content: the comparison fails
    }
  }
  return true;
}

}  // namespace

ValidateResult validate_ok() { return ValidateResult{true, ""}; }

ValidateResult validate_failure(const std::string& text) { return ValidateResult{false, "pdf validate: " + text}; }

ValidateResult check_page_order(const Doc& doc) {
  const auto& order = doc.model.page_order;
  if (order.empty()) return validate_failure("page_order is empty — a document has at least one page");
  std::set<int32_t> seen;
  for (int32_t p : order) {
    if (p < 0 || static_cast<size_t>(p) >= doc.model.pages.size()) {
      return validate_failure("page_order names a page that does not exist");
    }
    if (!seen.insert(p).second) return validate_failure("page_order lists the same page twice");
    const PageRec& rec = doc.model.pages[static_cast<size_t>(p)];
    if (rec.tombstone) return validate_failure("page_order lists a tombstoned page");
    if (!(rec.width > 0) || !(rec.height > 0)) return validate_failure("a page in page_order has a non-positive size");
  }
  return validate_ok();
}

std::string validation_password(const Doc& doc) {
  const SecuritySettings& s = doc.model.security;
  if (s.changed) return s.encrypt ? s.user_password : std::string();
  return doc.password;
}

namespace {

// `seen` holds the /Pages nodes met so far: a node listed twice would be walked (and its pages
// counted) once per listing, and a hostile tree could repeat one node to exhaust time.
bool walk_page_tree(QPDFObjectHandle node, int depth, long long* leaves, std::string* error,
                    std::set<QPDFObjGen>& seen) {
  if (depth > kMaxPageTreeDepth) {
    *error = "page tree deeper than 64 levels";
    return false;
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) {
    *error = "/Pages node without /Kids array";
    return false;
  }
  long long count = 0;
  const QPDFObjGen self = node.getObjGen();
  for (QPDFObjectHandle kid : kids.aitems()) {
    if (!kid.isDictionary()) {
      *error = "non-dictionary in /Kids";
      return false;
    }
    QPDFObjectHandle parent = kid.getKey("/Parent");
    if (!parent.isDictionary() || parent.getObjGen() != self) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "kid %d %d has a wrong /Parent", kid.getObjectID(), kid.getGeneration());
      *error = buf;
      return false;
    }
    QPDFObjectHandle type = kid.getKey("/Type");
    if (is_name(type, "/Pages")) {
      long long below = 0;
      if (!seen.insert(kid.getObjGen()).second) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "/Pages node %d %d is listed twice", kid.getObjectID(), kid.getGeneration());
        *error = buf;
        return false;
      }
      if (!walk_page_tree(kid, depth + 1, &below, error, seen)) return false;
      count += below;
    } else if (is_name(type, "/Page")) {
      ++count;
    } else {
      *error = "leaf of the page tree is not /Type /Page";
      return false;
    }
  }
  QPDFObjectHandle c = node.getKey("/Count");
  if (!c.isInteger() || c.getIntValue() != count) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "/Count says %lld, tree holds %lld", c.isInteger() ? c.getIntValue() : -1LL, count);
    *error = buf;
    return false;
  }
  *leaves = count;
  return true;
}

}  // namespace

bool check_page_tree(QPDFObjectHandle node, int depth, long long* leaves, std::string* error) {
  std::set<QPDFObjGen> seen;
  seen.insert(node.getObjGen());
  return walk_page_tree(node, depth, leaves, error, seen);
}

bool assembled_page_size(QPDFObjectHandle page, double* width, double* height) {
  QPDFPageObjectHelper helper(page);
  QPDFObjectHandle box = helper.getAttribute("/MediaBox", false);
  if (!box.isArray() || box.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle n = box.getArrayItem(i);
    if (!n.isNumber()) return false;
    v[i] = n.getNumericValue();
  }
  *width = std::fabs(v[2] - v[0]);
  *height = std::fabs(v[3] - v[1]);
  QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
  if (rotate.isInteger()) {
    long long r = rotate.getIntValue() % 360;
    if (r < 0) r += 360;
    if (r == 90 || r == 270) std::swap(*width, *height);
  }
  return true;
}

void outline_collect_titles(const Outline& outline, int item, int depth, std::vector<std::string>& titles) {
  if (depth > kMaxOutlineDepth) return;
  for (int32_t k : outline.bookmarks.at(static_cast<size_t>(item)).kids) {
    if (k < 0 || static_cast<size_t>(k) >= outline.bookmarks.size() || outline.bookmarks[static_cast<size_t>(k)].deleted)
      continue;
    titles.push_back(outline.bookmarks[static_cast<size_t>(k)].title);
    outline_collect_titles(outline, k, depth + 1, titles);
  }
}

bool walk_assembled_outline(QPDFObjectHandle item, QPDFObjectHandle parent, int depth,
                            std::vector<std::string>& titles, std::string* error) {
  if (depth > kMaxOutlineDepth) {
    *error = "outline nested deeper than 64 levels";
    return false;
  }
  size_t walked = 0;
  while (item.isDictionary()) {
    if (titles.size() >= kMaxOutlineItems) {
      *error = "outline larger than 200000 items";
      return false;
    }
    QPDFObjectHandle p = item.getKey("/Parent");
    if (!p.isDictionary() || !parent.isIndirect() || !p.isIndirect() || p.getObjGen() != parent.getObjGen()) {
      *error = "an outline item's /Parent does not point back at its parent";
      return false;
    }
    QPDFObjectHandle t = item.getKey("/Title");
    titles.push_back(t.isString() ? t.getUTF8Value() : std::string());
    QPDFObjectHandle first = item.getKey("/First");
    if (first.isDictionary() && !walk_assembled_outline(first, item, depth + 1, titles, error)) return false;
    item = item.getKey("/Next");
    if (!item.isDictionary()) return true;
    if (++walked >= kMaxOutlineItems) {
      *error = "an outline level ran past 200000 items";
      return false;
    }
  }
  return true;
}

int model_annotation_count(const Doc& doc, int page_record) {
  const PageRec& rec = doc.page(page_record);
  if (!rec.added_since_open || rec.import_index < 0) return doc.annotation_count(page_record);
  int n = 0;
  for (const std::string& s : imported_annots(doc, rec)) {
    QPDFObjGen og;
    const bool taken_off = parse_ref(s, &og) && std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(),
                                                          og) != rec.removed_annotations.end();
    if (!taken_off) ++n;
  }
  return n + static_cast<int>(doc.minted_annotation_records(page_record).size());
}

ValidateResult validate(const std::string& bytes, const Doc& doc) {
  if (bytes.empty()) return validate_failure("assembled zero bytes");
  QPDF q;
  q.setSuppressWarnings(true);
  // A file a reader has to repair is not one to hand back.
  q.setAttemptRecovery(false);
  const std::string password = validation_password(doc);
  try {
    q.processMemoryFile("pdfm::validate", bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
  } catch (const std::exception& e) {
    return validate_failure(std::string("the assembled file does not reopen: ") + e.what());
  }
  try {
    QPDFObjectHandle catalog = q.getRoot();
    QPDFObjectHandle pages = catalog.getKey("/Pages");
    if (!pages.isDictionary()) return validate_failure("the assembled catalog has no /Pages dictionary");
    long long leaves = 0;
    std::string error;
    if (!check_page_tree(pages, 0, &leaves, &error)) return validate_failure(error);

    std::vector<QPDFPageObjectHelper> listed;
    try {
      listed = QPDFPageDocumentHelper(q).getAllPages();
    } catch (const std::exception& e) {
      return validate_failure(std::string("the assembled page tree does not flatten: ") + e.what());
    }
    const auto& order = doc.model.page_order;
    if (listed.size() != order.size()) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "assembled %zu pages, model has %zu", listed.size(), order.size());
      return validate_failure(buf);
    }
    for (size_t i = 0; i < listed.size(); ++i) {
      const PageRec& rec = doc.page(order[i]);
      double w = 0, h = 0;
      if (!assembled_page_size(listed[i].getObjectHandle(), &w, &h)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "page %zu has no usable /MediaBox", i);
        return validate_failure(buf);
      }
      if (std::fabs(w - rec.width) > kPageSizeTolerance || std::fabs(h - rec.height) > kPageSizeTolerance) {
        return validate_failure(
            fmt("page %zu size drifted: assembled %.3f x %.3f, model %.3f x %.3f", i, w, h, rec.width, rec.height));
      }
    }
    // Work the model holds that the file must show: annotations and edited content.
    for (size_t i = 0; i < listed.size(); ++i) {
      const PageRec& rec = doc.page(order[i]);
      QPDFObjectHandle page = listed[i].getObjectHandle();
      QPDFObjectHandle annots = page.getKey("/Annots");
      const int found = annots.isArray() ? annots.getArrayNItems() : 0;
      const int expected = model_annotation_count(doc, order[i]);
      if (found != expected) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "page %zu has %d annotations, model has %d", i, found, expected);
        return validate_failure(buf);
      }
      if (rec.content_edited && rec.parsed) {
        const std::string want = pdfc::concat_streams(rec.content);
        std::string got;
        if (!reopened_content(page, want.size() + 1, &got) || got != want) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "page %zu content is not the edited content the model holds", i);
          return validate_failure(buf);
        }
      }
    }

    const Outline& outline = doc.model.outline;
    if (outline.edited) {
      std::vector<std::string> model_titles;
      for (int32_t r : outline.roots) {
        if (r < 0 || static_cast<size_t>(r) >= outline.bookmarks.size() || outline.bookmarks[static_cast<size_t>(r)].deleted)
          continue;
        model_titles.push_back(outline.bookmarks[static_cast<size_t>(r)].title);
        outline_collect_titles(outline, r, 1, model_titles);
      }
      QPDFObjectHandle root = catalog.getKey("/Outlines");
      if (model_titles.empty()) {
        if (root.isDictionary() && root.getKey("/First").isDictionary()) {
          return validate_failure("the assembled outline still has items, the model has none");
        }
      } else {
        if (!root.isDictionary() || !root.isIndirect()) {
          return validate_failure("the assembled catalog has no indirect /Outlines dictionary");
        }
        std::vector<std::string> file_titles;
        if (!walk_assembled_outline(root.getKey("/First"), root, 0, file_titles, &error)) return validate_failure(error);
        if (file_titles.size() != model_titles.size()) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "assembled %zu bookmarks, model has %zu", file_titles.size(), model_titles.size());
          return validate_failure(buf);
        }
        for (size_t i = 0; i < file_titles.size(); ++i) {
          if (file_titles[i] != model_titles[i]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "bookmark %zu is not the one the model holds", i);
            return validate_failure(buf);
          }
        }
      }
    }
    return check_reopened_security(q, bytes, doc);
  } catch (const std::exception& e) {
    // Objects are read lazily: damage met on the way is a file that does not reopen.
    return validate_failure(std::string("the assembled file does not reopen: ") + e.what());
  }
}

}  // namespace pdfm
