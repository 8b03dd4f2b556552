// Checks around assembly: the page order before anything is written, and the assembled bytes,
// reopened on their own and compared with the model, before they are handed back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/doc.h"

namespace pdfm {

struct ValidateResult {
  bool ok = false;
  std::string message;  // empty on success; else "pdf validate: " and the reason
};

inline constexpr int kMaxPageTreeDepth = 64;
inline constexpr int kMaxOutlineDepth = 64;
inline constexpr size_t kMaxOutlineItems = 200000;
inline constexpr double kPageSizeTolerance = 0.01;

ValidateResult validate_ok();
ValidateResult validate_failure(const std::string& text);

// The page order names live pages of positive size, each once.
ValidateResult check_page_order(const Doc& doc);

// Reopens `bytes` (recovery off: damage anywhere in the cross-reference chain fails) and checks
// page tree, page count and sizes, each page's annotation count, the decoded content of pages
// whose content was edited, the outline when it was edited, and the file's encryption; a reopen
// that needed repair (a warning, an object the cross-reference data misplaces) fails too.
// `repair_expected`: an update kept on a damaged file on purpose, which reopens as the file
// did. Reads only what it checks; never changes the document.
ValidateResult validate(const std::string& bytes, const Doc& doc, bool repair_expected = false);

// The password the assembled file opens with: the pending user password when security is set
// to encrypt, none when it is set to remove encryption, else the one the document was opened
// with.
std::string validation_password(const Doc& doc);

// Encryption of the reopened file (opened from `bytes`) against what the save was asked for.
ValidateResult check_reopened_security(QPDF& reopened, const std::string& bytes, const Doc& doc);

// Helpers, visible for tests.
bool check_page_tree(QPDFObjectHandle node, int depth, long long* leaves, std::string* error);
bool assembled_page_size(QPDFObjectHandle page, double* width, double* height);
// Titles of the live items below `item`, in pre-order, at most kMaxOutlineDepth deep.
void outline_collect_titles(const Outline& outline, int item, int depth, std::vector<std::string>& titles);
bool walk_assembled_outline(QPDFObjectHandle item, QPDFObjectHandle parent, int depth,
                            std::vector<std::string>& titles, std::string* error);
// Stored annotations not taken off the page plus live added ones; for a page whose dictionary
// was minted on import, the minted dictionary's /Annots stand for the stored ones.
int model_annotation_count(const Doc& doc, int page_record);

}  // namespace pdfm
