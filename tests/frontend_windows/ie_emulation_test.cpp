// The IE web view's mode: asked for where the user's key is missing.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "windows/ie_emulation.hpp"

namespace quorvix::gui {
namespace {

constexpr const wchar_t* kEmulationKey =
    L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// This process's HKEY_CURRENT_USER is an empty key of its own while the object
// lives, so the test starts as a new user does and touches nothing of the
// account it runs under.
class ScratchUserKey {
 public:
  ScratchUserKey() : path_(L"Software\\QuorvixTest\\ie-" + std::to_wstring(::GetCurrentProcessId())) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    ok_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) ==
              ERROR_SUCCESS &&
          ::RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
  }
  ~ScratchUserKey() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (key_) ::RegCloseKey(key_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchUserKey(const ScratchUserKey&) = delete;
  ScratchUserKey& operator=(const ScratchUserKey&) = delete;
  bool ok() const { return ok_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
  bool ok_ = false;
};

std::wstring program_name() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path);
  return full.substr(full.find_last_of(L'\\') + 1);
}

TEST(IeEmulation, ANewUserGetsTheKeyAndIe11ModeForThisProgram) {
  wxInitializer wx;
  ASSERT_TRUE(wx.IsOk());
  ScratchUserKey scratch;
  ASSERT_TRUE(scratch.ok());
  HKEY probe = nullptr;
  ASSERT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, kEmulationKey, 0, KEY_READ, &probe), ERROR_SUCCESS) << "not a new user";

  for (int run = 0; run < 2; ++run) {  // the second finds the key and keeps the mode
    SCOPED_TRACE(run);
    ASSERT_TRUE(use_ie11_mode());
    DWORD mode = 0, size = sizeof mode;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kEmulationKey, program_name().c_str(), RRF_RT_REG_DWORD, nullptr, &mode,
                             &size),
              ERROR_SUCCESS);
    EXPECT_EQ(mode, 11000u);
  }
}

}  // namespace
}  // namespace quorvix::gui
