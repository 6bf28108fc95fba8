#include <gtest/gtest.h>

#include <set>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/client_builder.hpp"
#include "zip_fixture.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// Gives all 26 fields a recognisable text and then sets those read back later: 10 is the start
// text, 11 the start code, which must be a number, and 23 the client's ini name. Offsets and
// lengths stay as words such as "f2", so a piece that no test places is not unpacked.
std::vector<std::string> fields26() {
  std::vector<std::string> f(26);
  for (size_t i = 0; i < f.size(); ++i) f[i] = "f" + std::to_string(i);
  f[10] = utf8_to_gbk("开始");
  f[11] = "77";
  f[23] = "GameOfMir.ini";
  return f;
}

// Appends a block made of `plain` (already in its unpacked form) and the tail.
Bytes with_block(Bytes body, BytesView plain, unsigned char key = 0x5A) {
  Bytes packed = pack_data(plain);
  for (char& c : packed) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
  // The offset is the size of the body before the packed bytes are added; taken after that, it
  // would point behind them.
  const auto offset = static_cast<uint32_t>(body.size());
  const auto length = static_cast<uint32_t>(packed.size());
  body += packed;
  body.push_back(static_cast<char>(key));
  // After the key byte come two little-endian 32-bit numbers, so the tail is 9 bytes long. The
  // second is the offset XORed with the length: a 2-byte body with 40 packed bytes gives 40 and
  // 42, and 42 ^ 40 leads back to 2.
  for (uint32_t v : {length, offset ^ length})
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return body;
}

// One unused byte, the separator, then the parts.
Bytes plain_block(const std::vector<Bytes>& parts) {
  const Bytes sep(32, '\xEE');
  Bytes out = "\x01" + sep;
  // The separator goes between parts, not after the last one, so empty parts still count: {"a",
  // "", ""} gives the text and two separators with nothing behind them.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : Bytes()) + parts[i];
  return out;
}

Bytes field_text(const std::vector<std::string>& f) {
  Bytes out;
  // The bar follows the last field too, so 26 fields make 26 bars.
  for (const auto& s : f) out += s + "|";
  return out;
}

// Lists everything below root with forward slashes and marks folders by a trailing slash, so the
// expected sets read the same on both platforms and an empty folder is noticed. The root must
// exist, as the iterator throws otherwise.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.insert(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
  return out;
}

struct Fixture {
  test::TempDir dir;
  fs::path game = dir / "launcher" / "game";
  fs::path launcher_plugins = dir / "launcher" / "PlugIn";
  std::vector<std::string> statuses;
  // The status callback captures this, so the target may be used only while its Fixture lives. The
  // game folder is not created here, which lets tests check whether applying a client made it.
  BuiltinPatchTarget target() {
    return {game, launcher_plugins, [this](const std::string& s) { statuses.push_back(s); }};
  }
};

ClientBuildInput full_input() {
  ClientBuildInput in;
  in.fields = fields26();
  in.bind_zip = test::make_zip({{"patch.txt", "patched"}, {"sub/deep.bin", "deep"}});
  in.data_file = {{"map.idx", "DATAFILE"}};
  // The explicit length keeps the zero bytes; built from the bare literal, the content would end
  // after "T". The fourth part below starts with a zero byte for the same reason.
  in.plugins = {{"one.dll", "ONE"}, {"two.dll", Bytes("T\0W\0", 4)}};
  in.part3 = "P3";
  in.part4 = Bytes("\0P4", 3);
  return in;
}

TEST(BuiltinPatches, ApplyUnpacksEveryPieceWithAndWithoutTrailer) {
  const Bytes client = build_client("MZprogram", full_input()).value();
  for (const Bytes& bytes : {client, client + Bytes(kClientTrailer)}) {
    Fixture fx;
    BuiltinPatchState state;
    BuiltinPatchReport report;
    ASSERT_TRUE(apply_builtin_patches(bytes, fx.target(), state, &report));

    // Asserted rather than expected, because the lines below dereference the optional.
    ASSERT_TRUE(state.fields);
    EXPECT_EQ(state.fields->start_text, utf8_to_gbk("开始"));
    EXPECT_EQ(state.fields->start_code, 77);
    EXPECT_EQ(state.fields->client_ini_name, "GameOfMir.ini");
    EXPECT_EQ(state.fields->data_file_name, "map.idx");
    EXPECT_EQ(state.fields->all.size(), 26u);
    EXPECT_EQ(state.lib_separator, kLibRecordMark);
    // Both parts are closed by the mark, the second one included: part 3, mark, part 4, mark.
    EXPECT_EQ(state.lib_prefix, "P3" + Bytes(kLibRecordMark) + Bytes("\0P4", 3) + Bytes(kLibRecordMark));

    EXPECT_EQ(read_file(fx.game / "bind.zip"), full_input().bind_zip);
    EXPECT_EQ(read_file(fx.game / "patch.txt"), "patched");
    EXPECT_EQ(read_file(fx.game / "sub" / "deep.bin"), "deep");
    EXPECT_EQ(read_file(fx.game / "data" / "map.idx"), "DATAFILE");
    EXPECT_EQ(read_file(fx.game / "PlugIn" / "one.dll"), "ONE");
    EXPECT_EQ(read_file(fx.game / "PlugIn" / "two.dll"), Bytes("T\0W\0", 4));
    EXPECT_EQ(fx.statuses, std::vector<std::string>{ui::text(ui::Text::update_status_builtin_patch)});
    // Six files: the archive itself, its two entries, the data file and the two plug-ins.
    EXPECT_EQ(report.written.size(), 6u);
    EXPECT_TRUE(report.skipped.empty());
  }
}

TEST(BuiltinPatches, ArchiveIsRewrittenOnlyWhenItsSizeDiffersAndExtractedEveryTime) {
  const ClientBuildInput in = full_input();
  const Bytes client = build_client("MZ", in).value();
  Fixture fx;
  BuiltinPatchState state;
  ASSERT_TRUE(apply_builtin_patches(client, fx.target(), state));
  // With the extracted file gone but the archive still in place, its return shows that extraction
  // does not depend on the archive being rewritten.
  fs::remove(fx.game / "patch.txt");

  // Same size on disk: kept as it is (not rewritten), yet extracted again.
  BuiltinPatchReport again;
  ASSERT_TRUE(apply_builtin_patches(client, fx.target(), state, &again));
  EXPECT_EQ(read_file(fx.game / "patch.txt"), "patched");
  EXPECT_EQ(std::count(again.written.begin(), again.written.end(), fs::path("bind.zip")), 0);

  // Another size: replaced by the client's archive.
  ASSERT_TRUE(write_file_atomic(fx.game / "bind.zip", "short"));
  BuiltinPatchReport third;
  ASSERT_TRUE(apply_builtin_patches(client, fx.target(), state, &third));
  EXPECT_EQ(read_file(fx.game / "bind.zip"), in.bind_zip);
  EXPECT_EQ(std::count(third.written.begin(), third.written.end(), fs::path("bind.zip")), 1);
}

TEST(BuiltinPatches, ABlockThatIsNotWholeChangesNothing) {
  auto f25 = fields26();
  f25.pop_back();
  // Starts from recognisable old values, so a block that is rejected halfway but has already
  // stored one of its parts shows up as a changed prefix or separator.
  const BuiltinPatchState before{std::nullopt, "OLDPREFIX", "OLDSEP"};
  struct Case {
    const char* what;
    Bytes client;
    // The cases expect false where no more than eight bytes remain once a trailer is taken off,
    // and true for longer clients even though their block is unusable. True therefore does not
    // mean that fields were read; callers have to look at state.fields.
    bool result;
  } cases[] = {
      {"25 fields", with_block("MZ", plain_block({field_text(f25), "", "P3", "P4"})), true},
      {"four parts", with_block("MZ", plain_block({field_text(fields26()), "", "P3"})), true},
      {"not packed", Bytes("MZ garbage") + Bytes(9, '\x07'), true},
      {"block past the end", Bytes("MZMZMZMZ") + "\x11" + Bytes("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", 8), true},
      {"E of 8", Bytes(8, 'x'), false},
      {"trailer only", Bytes("12345678") + Bytes(kClientTrailer), false},
      {"empty", Bytes(), false},
  };
  // In "four parts" the leading byte counts as a part: that byte, the fields, an empty part and
  // "P3". In "block past the end" both numbers are 0x7FFFFFFF, which gives offset 0 and a length
  // of 2147483647, far more than the client holds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    BuiltinPatchState state = before;
    EXPECT_EQ(apply_builtin_patches(c.client, fx.target(), state), c.result);
    EXPECT_FALSE(state.fields);
    EXPECT_EQ(state.lib_prefix, "OLDPREFIX");
    EXPECT_EQ(state.lib_separator, "OLDSEP");
    // Not even the empty folder may appear, and no status is shown, so the block has to be checked
    // in full before any work starts.
    EXPECT_FALSE(fs::exists(fx.game));
    EXPECT_TRUE(fx.statuses.empty());
  }
}

// A client whose payload ranges are placed by hand, for records and lengths the
// builder would never write.
struct HandBuilt {
  Bytes body = "MZ";
  std::vector<std::string> fields = fields26();
  // Appends a piece and writes its offset and length as decimal text into the two given fields.
  // The size must be read before the append: the first piece lands at "2", right behind "MZ". The
  // tests use fields 2 and 3 for the archive, 4 and 5 for the plug-ins, 12 and 13 for the data
  // file, whose name is field 14.
  void place(BytesView bytes, size_t off_field, size_t len_field) {
    fields[off_field] = std::to_string(body.size());
    fields[len_field] = std::to_string(bytes.size());
    body.append(bytes);
  }
  // The block is built on a copy and goes behind the placed pieces, so their offsets stay valid
  // and fields may still be altered until this call.
  Bytes client() const { return with_block(body, plain_block({field_text(fields), "", "", ""})); }
};

TEST(BuiltinPatches, MalformedPluginRecordsAreSkippedAndTheOthersWritten) {
  const Bytes rec = Bytes(kPluginRecordMark), nm = Bytes(kPluginNameMark);
  HandBuilt h;
  h.place(pack_data("good.dll" + nm + "G" + rec + "nomark.dll" + rec + "two.dll" + nm + "a" + nm + "b" + rec +
                    "last.dll" + nm + "L" + rec + "good.dll" + nm + "G2"),
          4, 5);
  Fixture fx;
  fs::create_directories(fx.launcher_plugins / "sub");
  for (const char* f : {"old.dll", "OLD2.DLL", "keep.txt", "sub/deep.dll"})
    write_file_atomic(fx.launcher_plugins / f, "x");
  BuiltinPatchState state;
  ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state));
  EXPECT_EQ(tree(fx.game / "PlugIn"), (std::set<std::string>{"good.dll", "last.dll"}));
  // The launcher's own plug-in folder loses its top-level libraries only.
  EXPECT_EQ(tree(fx.launcher_plugins), (std::set<std::string>{"keep.txt", "sub/", "sub/deep.dll"}));
  // A name given twice ends with its last bytes, also when applied again over them.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(read_file(fx.game / "PlugIn" / "good.dll"), "G2");
    ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state));
  }
}

TEST(BuiltinPatches, NamesThatWouldLeaveTheGameFolderWriteNothingOutside) {
  const std::vector<std::string> bad = {
      "../evil.dll", "/tmp/abs.dll", "a\\..\\..\\x.dll", "..", "C:x.dll", "sub/x.dll", ""};
  // The same bad name is used twice, for the first plug-in and for the data file. The valid ok.dll
  // after it shows that a refused record does not end the loop. "sub/x.dll" would stay inside the
  // game folder and is refused all the same, so these names have to be plain file names.
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    HandBuilt h;
    h.place(pack_data(name + Bytes(kPluginNameMark) + "P" + Bytes(kPluginRecordMark) + "ok.dll" +
                      Bytes(kPluginNameMark) + "OK"),
            4, 5);
    h.place(pack_data("DATA"), 12, 13);
    h.fields[14] = name;
    Fixture fx;
    BuiltinPatchState state;
    BuiltinPatchReport report;
    ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state, &report));
    EXPECT_EQ(tree(fx.dir.path()), (std::set<std::string>{"launcher/", "launcher/game/", "launcher/game/PlugIn/",
                                                          "launcher/game/PlugIn/ok.dll"}));
    EXPECT_EQ(report.skipped.size(), 2u);  // the data file and the first plug-in
  }
}

TEST(BuiltinPatches, LinksInsideTheGameFolderDoNotLeadWritesOutside) {
  Fixture fx;
  const fs::path outside = fx.dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(fx.game);
  std::error_code link_error;
  // PlugIn, data and sub are the folders that the plug-ins, the data file and the archive entry
  // sub/deep.bin would go to, so all three ways of writing meet a link.
  for (const char* name : {"PlugIn", "data", "sub"}) fs::create_directory_symlink(outside, fx.game / name, link_error);
#ifdef _WIN32
  if (link_error)
    GTEST_SKIP() << "wine makes no folder links (" << link_error.message() << "); the Linux build checks this";
#endif
  ASSERT_FALSE(link_error) << link_error.message();
  BuiltinPatchState state;
  ASSERT_TRUE(apply_builtin_patches(build_client("MZ", full_input()).value(), fx.target(), state));
  EXPECT_TRUE(fs::is_empty(outside));
  // Refusing the linked folders must not stop the rest: the entry at the top of the archive is
  // still extracted.
  EXPECT_EQ(read_file(fx.game / "patch.txt"), "patched");
}

TEST(BuiltinPatches, LyingLengthsAreCutAtTheEnd) {
  const Bytes zip = test::make_zip({{"a.txt", "A"}});
  HandBuilt h;
  h.place(zip, 2, 3);
  h.fields[3] = "2147483647";  // reaches far past the end of the client: cut
  h.fields[4] = "-5";          // a negative offset is an empty range
  h.fields[5] = "100";
  Fixture fx;
  BuiltinPatchState state;
  ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state));
  const Bytes written = read_file(fx.game / "bind.zip").value();
  EXPECT_EQ(written.substr(0, zip.size()), zip);  // from the offset to the end of the client
  EXPECT_EQ(read_file(fx.game / "a.txt"), "A");   // the cut archive still opens
  EXPECT_FALSE(fs::exists(fx.game / "PlugIn"));
}

TEST(BuiltinPatches, ABlockOverALimitIsRefusedWholeAndChangesNothing) {
  const Bytes rec = Bytes(kPluginRecordMark), nm = Bytes(kPluginNameMark);
  const Bytes three_plugins = pack_data("a.dll" + nm + "A" + rec + "b.dll" + nm + "B" + rec + "c.dll" + nm + "C");
  Bytes claims_2gib = pack_data("DATA");
  claims_2gib[4] = '\xFF', claims_2gib[5] = '\xFF', claims_2gib[6] = '\xFF', claims_2gib[7] = '\x7F';
  // Bytes that do not compress: only the block's byte allowance stops them.
  auto noise = [](size_t n) {
    Bytes b(n, '\0');
    uint32_t x = 12345;
    for (char& c : b) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    return b;
  };
  BlockLimits tight;
  tight.max_plugins = 2;
  tight.max_unpacked = 1 << 20;
  tight.max_ratio = 50;
  tight.ratio_floor_bytes = 0;
  tight.archive.max_entries = 3;
  tight.archive.max_ratio = 50;
  tight.archive.ratio_floor_bytes = 0;
  struct Case {
    const char* what;
    Bytes data_file, plugins;
    std::vector<test::ZipEntry> archive;
    PatchResult result;
    ZipFault archive_fault = ZipFault::none;
  } cases[] = {
      {"three plug-ins", pack_data("DATA"), three_plugins, {}, PatchResult::too_many_plugins},
      {"a data file that claims 2 GiB", claims_2gib, pack_data("a.dll" + nm + "A"), {}, PatchResult::too_large},
      {"a data file of zeros far beyond the ratio", pack_data(Bytes(200000, '\0')), {}, {}, PatchResult::too_large},
      {"data file and plug-ins over the block's bytes together",
       pack_data(noise(600000)),
       pack_data("a.dll" + nm + noise(600000)),
       {},
       PatchResult::too_large},
      {"an archive with too many entries",
       pack_data("DATA"),
       {},
       {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}},
       PatchResult::archive_refused,
       ZipFault::too_many_entries},
      {"an archive of zeros beyond the ratio",
       pack_data("DATA"),
       {},
       {{"z.bin", Bytes(1 << 20, '\0')}},
       PatchResult::archive_refused,
       ZipFault::too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandBuilt h;
    h.place(test::make_zip(c.archive.empty() ? std::vector<test::ZipEntry>{{"patch.txt", "NEW"}} : c.archive), 2, 3);
    h.place(c.plugins, 4, 5);
    h.place(c.data_file, 12, 13);
    h.fields[14] = "map.idx";
    Fixture fx;
    fs::create_directories(fx.game);
    fs::create_directories(fx.launcher_plugins);
    ASSERT_TRUE(write_file_atomic(fx.game / "patch.txt", "OLD"));
    ASSERT_TRUE(write_file_atomic(fx.launcher_plugins / "old.dll", "x"));
    const std::set<std::string> before = tree(fx.dir.path());
    BuiltinPatchState state{std::nullopt, "OLDPREFIX", "OLDSEP"};
    BuiltinPatchReport report;
    ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state, &report, tight));
    EXPECT_EQ(report.result, c.result) << patch_result_name(report.result);
    EXPECT_EQ(report.archive, c.archive_fault) << zip_fault_name(report.archive);
    EXPECT_EQ(tree(fx.dir.path()), before);
    EXPECT_EQ(read_file(fx.game / "patch.txt"), "OLD");
    EXPECT_FALSE(state.fields);
    EXPECT_EQ(state.lib_prefix, "OLDPREFIX");
    // Within the default limits the same client goes through (a claim of 2 GiB is over those too).
    if (c.result == PatchResult::too_large && c.data_file == claims_2gib) continue;
    BuiltinPatchReport loose;
    ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state, &loose));
    EXPECT_EQ(loose.result, PatchResult::applied);
    EXPECT_TRUE(fs::exists(fx.game / "bind.zip"));
  }
}

TEST(BuiltinPatches, PiecesThatPointAtTheSameBytesShareOneAllowance) {
  // 40,000 bytes unpack within the floor once, not twice.
  HandBuilt h;
  h.place(pack_data(Bytes(40000, '\0')), 12, 13);
  h.fields[14] = "map.idx";
  h.fields[4] = h.fields[12];
  h.fields[5] = h.fields[13];
  BlockLimits limits;
  limits.max_ratio = 1;
  limits.ratio_floor_bytes = 50000;
  Fixture fx;
  BuiltinPatchState state;
  BuiltinPatchReport report;
  ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state, &report, limits));
  EXPECT_EQ(report.result, PatchResult::too_large);
  EXPECT_FALSE(fs::exists(fx.game));
  limits.ratio_floor_bytes = 100000;
  ASSERT_TRUE(apply_builtin_patches(h.client(), fx.target(), state, &report, limits));
  EXPECT_EQ(report.result, PatchResult::applied);
  EXPECT_EQ(read_file(fx.game / "data" / "map.idx"), Bytes(40000, '\0'));
}

}  // namespace
}  // namespace quorvix
