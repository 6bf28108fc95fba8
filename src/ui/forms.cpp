#include "ui/form_builders.hpp"

namespace quorvix::ui {

const std::vector<FormDef>& all_forms() {
  // Built once, on first use (thread-safe); never changed afterwards, so the
  // window models may keep pointers into it.
  static const std::vector<FormDef> forms{
      build::main_window_form(),       build::message_window_form(), build::update_window_form(),
      build::realname_register_form(), build::register_form(),       build::change_password_form(),
      build::recover_password_form(),  build::verify_form(),
  };
  return forms;
}

}  // namespace quorvix::ui
