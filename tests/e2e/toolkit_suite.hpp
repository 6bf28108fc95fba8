#pragma once
// A test suite whose tests run wx in this process, on an X server of the suite's
// own: started once before the first test, ended after the last. Each test's
// SetUp checks toolkit_ok() first.
#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>

#include "launcher_driver.hpp"

namespace quorvix::e2e {

class ToolkitSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XServer;
    if (x_->display().empty()) return;
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    static int argc = 1;
    static char name[] = "quorvix-e2e";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);  // a GUI application, not wx's console default
    wx_ok_ = wxEntryStart(argc, argv);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    wxInitAllImageHandlers();
  }
  static void TearDownTestSuite() {
    if (wx_ok_) wxEntryCleanup();
    delete x_;
    x_ = nullptr;
  }
  static bool toolkit_ok() { return wx_ok_; }

 private:
  static inline XServer* x_ = nullptr;
  static inline bool wx_ok_ = false;
};

}  // namespace quorvix::e2e
