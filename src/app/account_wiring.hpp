#pragma once
// The account windows' seams bound to the loaded libraries. A missing library
// or export reads as the library's own refusal: a request builder gives 0 (the
// window shows its "... Error" text), a decode error drops the bytes (so pending
// bytes cannot grow without end), and the hook library's errors change nothing.
//
// Threads: UI thread; hook messages arrive there through the dispatcher.
#include "account/account_libraries.hpp"

namespace quorvix {

class BoxInterface;
class HookLibrary;

class LibraryBoxAccounts final : public BoxAccountLibrary {
 public:
  explicit LibraryBoxAccounts(BoxInterface& box) : box_(box) {}
  int register_account(std::string_view record174, std::string_view record101, std::string& buffer) override;
  int change_password(const std::string& account, const std::string& old_password, const std::string& new_password,
                      std::string& buffer) override;
  int forgot_password(const std::string& account, const std::string& question1, const std::string& answer1,
                      const std::string& question2, const std::string& answer2, const std::string& birthday,
                      std::string& buffer) override;
  void random_code(const std::vector<VerifyPoint>& points, std::string& buffer) override;
  int decode_message_stream(std::string_view bytes, const ResultFn& on_result) override;

 private:
  BoxInterface& box_;
};

class LibraryHookAccounts final : public HookAccountLibrary {
 public:
  explicit LibraryHookAccounts(HookLibrary& hook) : hook_(hook) {}
  void init(const std::string& host, int port, MessageFn on_message) override;
  void process_msg_begin(const std::string& request, int kind) override;
  void uninit() override;

 private:
  HookLibrary& hook_;
};

}  // namespace quorvix
