// Patch archives and a client's bind.zip come from downloads. An entry name the
// check accepts is relative and stays under any folder it is joined to; and
// extracting any bytes writes only the files it reports, all inside the folder
// it was given, even past a link planted there that points out of it.
//
// The folder tree, made once per process in /dev/shm when there is one (each
// written file is flushed before its rename, which costs nothing on tmpfs), else
// in the temporary folder:
//   base/j1/j2/out/          extraction target, emptied before each run
//   base/j1/j2/out/link  ->  base/j1/j2/outside (must stay empty)
// Anything written up to two steps above "out" shows in the listing of base.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "update/safe_names.hpp"
#include "update/zip_extract.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLimit = 8u << 20;

// Well-formed UTF-8: what every system can make a file name of (Windows refuses
// to convert anything else).
bool well_formed_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = quorvix::utf8_sequence_length(s.substr(i));
    if (n == 0) return false;
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((n == 2 && b0 < 0xC2) || (b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 >= 0x90) || b0 > 0xF4)
      return false;
    i += n;
  }
  return true;
}

// Relative, no root or drive, no empty, "." or ".." step, a name every system
// can make, and joined to a root it stays below it.
void check_inside(const fs::path& p) {
  if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) std::abort();
  if (!well_formed_utf8(quorvix::path_to_utf8(p))) std::abort();
  for (const auto& step : p)
    if (step.empty() || step == "." || step == "..") std::abort();
  const fs::path root = "/root/of/test";
  const fs::path rel = (root / p).lexically_normal().lexically_relative(root);
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") std::abort();
}

struct Tree {
  Tree() {
    const fs::path parent = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "quorvix-zip-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    base = pattern;
    out = base / "j1" / "j2" / "out";
    outside = base / "j1" / "j2" / "outside";
    fs::create_directories(outside);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base, out, outside;
};

void reset_out(const Tree& t) {
  fs::remove_all(t.out);
  fs::create_directory(t.out);
  fs::create_directory_symlink(t.outside, t.out / "link");
}

// Every regular file under base is one that extraction reported, below "out";
// nothing else exists but the fixed folders and the link.
void check_listing(const Tree& t, const quorvix::ZipReport& report) {
  std::set<fs::path> written;
  for (const fs::path& w : report.written) {
    check_inside(w);
    written.insert(w);
  }
  std::set<fs::path> found;
  const std::set<fs::path> fixed = {"j1", "j1/j2", "j1/j2/out", "j1/j2/outside"};
  for (auto it = fs::recursive_directory_iterator(t.base); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = it->path().lexically_relative(t.base);
    if (fixed.count(rel)) continue;
    const fs::path under_out = it->path().lexically_relative(t.out);
    if (under_out.empty() || *under_out.begin() == "..") std::abort();  // outside "out"
    const auto type = it->symlink_status().type();
    if (type == fs::file_type::regular)
      found.insert(under_out);
    else if (type == fs::file_type::symlink && under_out != "link")
      std::abort();  // extraction never makes links
  }
  if (found != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // The leading bytes as an entry name in both encodings, and as a plain name.
  const std::string_view name = in.substr(0, 512);
  for (bool utf8 : {false, true})
    if (auto rel = quorvix::relative_entry_path(name, utf8)) check_inside(*rel);
  if (auto plain = quorvix::plain_name_path(name)) {
    check_inside(*plain);
    if (std::distance(plain->begin(), plain->end()) != 1) std::abort();
  }

  static const Tree t;
  reset_out(t);
  quorvix::ZipLimits limits;
  limits.max_total_bytes = kLimit;
  const quorvix::ZipReport report = quorvix::extract_zip(in, t.out, limits);
  if (!report.opened && (!report.written.empty() || report.failed != 0)) std::abort();
  check_listing(t, report);
  return 0;
}
