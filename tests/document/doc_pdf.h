// Small PDF files built in memory for the document tests: the shared builder, text pages and
// fonts with programs taken from installed fonts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "document/document.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/platform_font_mgr.h"

namespace doctest_pdf {

using testpdf::make_pdf;
using testpdf::pages_pdf;
using testpdf::read_file;
using testpdf::stream_obj;

// The document of `bytes`, which must open.
inline std::unique_ptr<velo::Document> open_bytes(const std::string& bytes) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(bytes, &e);
  EXPECT_TRUE(doc) << e.message << " " << e.hint;
  return doc;
}

inline const char* const kHelvRes = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                    "/Encoding /WinAnsiEncoding >> >> >>";

// One page per content, each over Helvetica as /F1.
inline std::unique_ptr<velo::Document> open_pages(const std::vector<std::string>& contents) {
  return open_bytes(pages_pdf(std::vector<std::string>(contents.size(), kHelvRes), contents));
}

// The big-endian 32-bit number at `at` (PNG's lengths and sizes).
inline std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// `count` pages of words in a standard (non-embedded) font.
inline std::string text_pages(int count, int lines = 20) {
  std::vector<std::string> res, content;
  for (int p = 0; p < count; ++p) {
    res.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    std::string c = "BT /F1 11 Tf 72 740 Td 14 TL\n";
    for (int l = 0; l < lines; ++l)
      c += "(Page " + std::to_string(p) + " line " + std::to_string(l) + " quick brown fox jumps) '\n";
    content.push_back(c + "ET\n");
  }
  return pages_pdf(res, content);
}

// A one-page document over Helvetica (/F1) whose short content draws forms: `forms[i]` is the
// content of form /Fm<i> (object 5 + i), which draws in turn the forms `inside[i]` names (by
// index); the page's resources name and its content draws the forms of `page_draws`.
inline std::string forms_page(const std::vector<std::string>& forms, const std::vector<std::vector<int>>& inside,
                              const std::vector<int>& page_draws) {
  const auto names = [](const std::vector<int>& list) {
    std::string out;
    for (int i : list) out += " /Fm" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    return out;
  };
  const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                           "/Encoding /WinAnsiEncoding >> >>";
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::vector<int> drawn = i < inside.size() ? inside[i] : std::vector<int>{};
    std::string content = forms[i];
    for (int k : drawn) content += "q /Fm" + std::to_string(k) + " Do Q\n";
    objects.push_back(stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + font +
                                     " /XObject <<" + names(drawn) + " >> >>",
                                 content));
  }
  std::string content;
  for (int k : page_draws) content += "q /Fm" + std::to_string(k) + " Do Q\n";
  return testpdf::one_page_pdf("<< " + font + " /XObject <<" + names(page_draws) + " >> >>", content, objects);
}

// Pages of their own size: each "w h rotate content"; empty content draws nothing.
struct SizedPage {
  double width = 612, height = 792;
  int rotate = 0;
  std::string content;
};

inline std::string sized_pages(const std::vector<SizedPage>& pages) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t page = 3 + 2 * i;
    const SizedPage& p = pages[i];
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                   std::to_string(p.height) + "] /Rotate " + std::to_string(p.rotate) +
                   " /Resources << >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back(stream_obj("", p.content));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return make_pdf(objs);
}

// `count` US Letter pages, each with a filled box (so each has an object to project).
inline std::string box_pages(int count) {
  std::vector<SizedPage> pages(static_cast<size_t>(count));
  for (auto& p : pages) p.content = "0 0 1 rg 100 100 200 300 re f\n";
  return sized_pages(pages);
}

inline std::string installed_file(const std::string& family) {
  auto m = pdft::PlatformFontMgr::shared();
  auto f = m ? m->match_face(family, pdft::FontStyle{}) : std::nullopt;
  return f ? read_file(f->file) : std::string();
}

// The 'CFF ' table of an installed OpenType font: a bare CFF program.
inline std::string installed_cff(const std::string& family) {
  const std::string otf = installed_file(family);
  for (const auto& t :
       pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(otf.data()), otf.size(), 0))
    if (t.tag == 0x43464620u) return t.data;
  return {};
}

// A long holder of the document mutex met by a locker: `work` runs on a worker, held at its first
// safe point (the page draw hook) until a locker waits; `meanwhile` is that locker, on this
// thread. `held` tells whether the work had a safe point at all, `passed` how many safe points
// it went by while the locker waited (the first among them), `points` how many there were in
// all. Those after the locker got in do not count, however soon the worker reaches them: an edit
// goes on after it lets the document go, and a quick walk may end meanwhile.
struct Overtaking {
  bool held = false;
  int passed = 0;
  int points = 0;
};

inline Overtaking overtake(velo::Document& doc, const std::function<void()>& work,
                           const std::function<void()>& meanwhile) {
  std::atomic<int> points{0}, passed{0};
  // Kept by the first safe point, or by the worker's end when the work has none.
  std::promise<bool> first;
  std::once_flag told;
  velo::Document::setPageDrawHook([&] {
    if (++points == 1) {
      std::call_once(told, [&] { first.set_value(true); });
      doc.mutex().wait_for_waiter();
      ++passed;
    } else if (doc.mutex().contended()) {
      ++passed;
    }
  });
  std::thread worker([&] {
    work();
    std::call_once(told, [&] { first.set_value(false); });
  });
  Overtaking out;
  out.held = first.get_future().get();
  if (out.held) meanwhile();
  worker.join();
  velo::Document::setPageDrawHook(nullptr);
  out.points = points.load();
  out.passed = out.held ? passed.load() : 0;
  return out;
}

// A worker's work held inside its first let-go (the document mutex let go, at the let-go hook)
// while `meanwhile` runs on this thread. `let_go` tells whether the work let the document go at
// all, `free` whether the mutex could be taken there without waiting.
struct LetGoMeeting {
  bool let_go = false;
  bool free = false;
  int safe_points = 0;  // the work's safe points passed before the let-go met (with `after_a_safe_point`)
};

// With `after_a_safe_point`, the first let-go after the work's first safe point: a draw's own
// work, not its page's white pixels made before its first operator.
inline LetGoMeeting meet_in_let_go(velo::Document& doc, const std::function<void()>& work,
                                   const std::function<void()>& meanwhile, bool after_a_safe_point = false) {
  std::promise<bool> inside;
  std::promise<void> go_on;
  const std::shared_future<void> resumed = go_on.get_future().share();
  std::once_flag told;
  std::atomic<bool> started{!after_a_safe_point};
  std::atomic<int> points{0}, points_met{0};
  if (after_a_safe_point) velo::Document::setPageDrawHook([&] {
      ++points;
      started = true;
    });
  velo::Document::setLetGoHook([&] {
    if (!started) return;
    std::call_once(told, [&] {
      points_met = points.load();
      inside.set_value(true);
      resumed.wait();
    });
  });
  std::thread worker([&] {
    work();
    std::call_once(told, [&] { inside.set_value(false); });
  });
  LetGoMeeting out;
  out.let_go = inside.get_future().get();
  out.safe_points = points_met.load();
  if (out.let_go) {
    out.free = doc.mutex().try_lock();
    if (out.free) doc.mutex().unlock();
    meanwhile();
  }
  go_on.set_value();
  worker.join();
  velo::Document::setLetGoHook(nullptr);
  if (after_a_safe_point) velo::Document::setPageDrawHook(nullptr);
  return out;
}

// The locker of `overtake`: a plain read of the document, or an edit (the page at `position`
// turned).
inline std::function<void()> read_or_edit(velo::Document& doc, bool edit, std::int64_t position) {
  return [&doc, edit, position] {
    if (edit) {
      EXPECT_TRUE(doc.rotatePages({position}, 90));
    } else {
      std::lock_guard lock(doc.mutex());
    }
  };
}

}  // namespace doctest_pdf
