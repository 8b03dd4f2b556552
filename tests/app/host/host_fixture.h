// What the host suites share: a temporary folder with small PDFs, an owner that records what
// the host asked and posted, and a drain of the main-thread queue until the host's jobs end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/host/velo_document_host.h"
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
  std::string dir;
};

}  // namespace hosttest
