#pragma once
// The launcher's own fixed texts: messages, captions, labels and status texts.
//
// Use:  text(Text::info_caption)  -> the GBK bytes, ready to show, compare or send.
//       text_utf8(Text::info_caption) -> the same text as written in the source.
//
// The texts are written in readable UTF-8 in texts.cpp, one entry per Text value.
// The whole catalogue is converted to GBK once, on the first call of text() from
// any thread (a function-local static, so the first use is thread-safe); later
// calls return a reference into that table, valid for the life of the process.
// Texts that are built from parts (a message plus a code or an address) are kept
// as their fixed parts; the caller joins them.
#include <string>
#include <string_view>

namespace quorvix::ui {

enum class Text : int {
#define QUORVIX_TEXT(id, utf8) id,
#include "ui/texts.inc"
#undef QUORVIX_TEXT
  count  // number of texts, not a text
};

// GBK text of an entry. Out-of-range ids give an empty text.
const std::string& text(Text id);

// The entry as written in the source (UTF-8). Out-of-range ids give "".
std::string_view text_utf8(Text id);

// The text carried by show_status state 1..8 (status_connected ...
// status_choose_zone); empty for any other state.
const std::string& status_text(int state);

// The identifier of an entry ("info_caption"), for diagnostics and tests.
std::string_view text_name(Text id);

}  // namespace quorvix::ui
