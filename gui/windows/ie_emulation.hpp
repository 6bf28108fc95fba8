#pragma once
// The document mode of the IE web view for this program.

namespace quorvix::gui {

// Asks for IE11 mode: this program's value under the user's
// FEATURE_BROWSER_EMULATION key, the key made when missing (a new user's, and
// wine's, has none). Without it the control emulates IE7, where pages show
// less well. False when the value could not be written.
bool use_ie11_mode();

}  // namespace quorvix::gui
