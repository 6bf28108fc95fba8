#pragma once
// The one rule for names from outside (a page, the catalogue, a server list, a
// client's data block, an archive) that become a folder or file name under a
// folder of ours. A name that passes stays inside its parent and names the same
// file on every system and every start; anything else is refused whole, never
// cut or patched into a different name.
#include <optional>
#include <string_view>

namespace quorvix {

// Why a name is refused, first failing part of the rule first.
enum class NameProblem {
  empty,
  not_gbk,          // not valid GBK, an unassigned or user-defined pair (GBK names only)
  not_utf8,         // not well-formed UTF-8
  control,          // a byte below 0x20 (NUL included) or 0x7F
  separator,        // "/" or "\"
  colon,            // ":" (a drive, or a stream on Windows)
  wildcard,         // "*" or "?"
  trailing_dot,     // ends with a dot or blank, or is of dots and blanks only
  reserved_device,  // CON, NUL, COM1, ... (any case, any extension)
};

// A short English description for operators ("contains a path separator").
std::string_view describe(NameProblem problem);

// What is wrong with a name under the rules below; nullopt when it passes.
std::optional<NameProblem> plain_name_problem_utf8(std::string_view utf8);
std::optional<NameProblem> folder_name_problem(std::string_view gbk);

// One step already in UTF-8: well-formed UTF-8; not empty; no control byte
// (below 0x20, 0x7F); none of / \ : (separators, drives) nor * ? (wildcards to
// Windows, and "?" is what a lossy conversion leaves, so a replaced character
// never names a folder); no trailing dot or blank and not of dots and
// blanks only (Windows drops those, so "..." or "a." would name the parent or
// another entry); not a reserved device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, any case, also with an extension: "nul.txt" opens the
// device on Windows).
bool is_plain_name_utf8(std::string_view utf8);

// One GBK name: valid GBK (every byte below 0x80, or a lead byte 0x81-0xFE with a
// trail byte 0x40-0xFE other than 0x7F), each character assigned (the name
// converts to UTF-8 and back unchanged; a user-defined pair counts as
// unassigned), and its UTF-8 form passes
// is_plain_name_utf8. A NUL or a byte with no GBK form refuses the name.
bool is_plain_folder_name(std::string_view gbk);

}  // namespace quorvix
