// What the host suites share: a temporary folder with small PDFs, an owner that records what
// the host asked and posted, and a drain of the main-thread queue until the host's jobs end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/velo_document_host.h"
#include "document/document.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/main_thread_queue.h"

namespace hosttest {

// Pages of 612 x 792 each showing its number.
inline std::string numbered_pages(int count) {
  std::vector<std::string> resources, contents;
  for (int i = 0; i < count; ++i) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    contents.push_back("BT /F1 36 Tf 100 600 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  return testpdf::pages_pdf(resources, contents);
}

inline bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

inline std::string read_bytes(const std::string& path) {
  std::string bytes;
  testshell::read_file(path, &bytes);
  return bytes;
}

// An owner answering password prompts with `passwords` in turn, then Cancel, every
// confirmation with `accept` and every three-way question with `choice`.
struct RecordingOwner {
  std::vector<std::string> passwords;
  bool accept = false;
  int choice = veloui::kChoseCancel;
  std::vector<std::string> prompts;   // the messages of the password prompts
  std::vector<std::string> headings;  // of the confirmations
  std::vector<std::string> bodies;
  int posted = 0;

  std::shared_ptr<veloui::HostOwner> hooks() {
    auto owner = std::make_shared<veloui::HostOwner>();
    owner->ask_password = [this](const std::string&, const std::string& message, std::string* password) {
      prompts.push_back(message);
      if (prompts.size() > passwords.size()) return false;
      *password = passwords[prompts.size() - 1];
      return true;
    };
    owner->confirm = [this](const veloui::ConfirmRequest& request) {
      headings.push_back(request.heading);
      bodies.push_back(request.body);
      return accept;
    };
    owner->choose = [this](const veloui::ConfirmRequest& request) {
      headings.push_back(request.heading);
      bodies.push_back(request.body);
      return choice;
    };
    owner->post_model_changed = [this] { ++posted; };
    return owner;
  }
};

// The owner's hooks as a window's host gets them: a window waits for nobody's whole report.
inline std::shared_ptr<veloui::HostOwner> window_hooks(RecordingOwner& recorder) {
  std::shared_ptr<veloui::HostOwner> owner = recorder.hooks();
  owner->window = true;
  return owner;
}

// Holds the first worker (any thread but the one that made this) at its first safe point, the
// page draw hook, with the document, until release(); the hook does nothing on the maker's thread
// but say that it ran there.
class HeldWorker {
 public:
  HeldWorker() : maker_(std::this_thread::get_id()), resume_(go_.get_future().share()) {
    velo::Document::setPageDrawHook([this] {
      if (std::this_thread::get_id() == maker_) {
        ran_here_ = true;
        return;
      }
      std::call_once(held_, [this] {
        inside_.set_value();
        resume_.wait();
      });
    });
  }
  ~HeldWorker() {
    release();
    velo::Document::setPageDrawHook({});
  }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;
  // Until a worker is held.
  void wait_inside() { inside_.get_future().wait(); }
  void release() {
    if (!released_) go_.set_value();
    released_ = true;
  }
  bool ran_here() const { return ran_here_.load(); }

 private:
  const std::thread::id maker_;
  std::promise<void> inside_, go_;
  const std::shared_future<void> resume_;
  std::once_flag held_;
  std::atomic<bool> ran_here_{false};
  bool released_ = false;
};

// A page painting with the spot ink "SpotA" (cyan 0, magenta 0.5, yellow 1, black 0).
inline std::string spot_ink_pdf() {
  const std::string spot =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /ColorSpace << /CS0 "
      "[/Separation /SpotA /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>] >> >> >>";
  return testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", spot,
                            testpdf::stream_obj("", "/CS0 cs 1 scn 0 0 9 9 re f\n")});
}

// Drains the main-thread queue until the host runs no job and the queue stays empty (at most
// 60 s).
inline void settle(veloui::VeloDocumentHost& host) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const unsigned ran = veloui::main_thread_queue().drain();
    if (ran == 0 && host.running_jobs() == 0) {
      if (veloui::main_thread_queue().drain() == 0) return;
    }
    if (std::chrono::steady_clock::now() > end) return;
    if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testshell::temp_dir("velo-host");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    veloui::main_thread_queue().drain();
    testshell::remove_dir(dir);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(write_bytes(path, bytes));
    return path;
  }
  // `host`, a window's, opens the spot-ink page, settles and becomes the document host; false
  // (the failure recorded) when the open fails.
  bool open_spot_inks_as_the_document_host(veloui::VeloDocumentHost& host) {
    std::string err;
    const bool opened = host.open_file(file("spot.pdf", spot_ink_pdf()), &err);
    EXPECT_TRUE(opened) << err;
    if (!opened) return false;
    settle(host);
    veloui::set_document_host_provider([&host] { return static_cast<veloui::DocumentHost*>(&host); });
    return true;
  }
  std::string dir;
};

}  // namespace hosttest
