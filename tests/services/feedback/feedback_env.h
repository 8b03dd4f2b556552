// A private settings folder and data folder for one test, so nothing touches the user's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/settings.h"

namespace feedbacktest {

// The attachment fixtures made at build time by tools/gen/make_feedback_images.py (where Pillow
// is installed).
inline bool have_fixtures() {
#ifdef FEEDBACK_FIXTURES
  return true;
#else
  return false;
#endif
}
inline std::string fixture(const char* name) {
#ifdef FEEDBACK_FIXTURES
  return std::string(FEEDBACK_FIXTURES) + "/" + name;
#else
  return name;
#endif
}

class FeedbackEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testshell::temp_dir("feedback-env");
    settings_set_config_home_for_testing(root_ + "/config");
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", root_ + "/data");
    off_ = std::make_unique<testenv::ScopedEnv>("VELO_FEEDBACK_OFF", std::nullopt);
    endpoint_ = std::make_unique<testenv::ScopedEnv>("VELO_FEEDBACK_ENDPOINT", std::nullopt);
  }
  void TearDown() override {
    endpoint_.reset();
    off_.reset();
    data_.reset();
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  std::string root_;

 private:
  std::unique_ptr<testenv::ScopedEnv> data_, off_, endpoint_;
};

}  // namespace feedbacktest
