#include "startup/startup.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/packed.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

using test::TempDir;

// Used by the tests that call the readers directly. The fixture tests take settings_.marker()
// instead, because run_startup looks for the marker of its settings.
const std::string kMarker = "<<MARK-0123456789>>";

// With want set, the three values are compared and error is ignored; with want empty, reading must
// fail with exactly error.
struct ConfigCase {
  const char* label;
  std::string file;
  std::optional<AttachedConfig> want;
  ConfigError error = ConfigError::no_marker;
};

TEST(AttachedConfig, ReadsTheSecondPieceByTheRules) {
  const std::string image = "MZ\x90\x00image bytes";
  // The first 500 bytes are 498 ones, a separator and "7", so a reader that stops there sees two
  // values and reports too_few_values. Without the limit this text would be a valid block.
  const std::string long_text = std::string(498, '1') + "|7|MyGame|";  // third value starts after byte 500
  // The values come from the piece between the first marker and the next one, or the end of the
  // file. Nothing behind the first marker counts as no_marker, but two markers in a row enclose an
  // empty piece, which is too_few_values even though "1|2|3|" follows. A third value is accepted
  // without a closing separator, and an empty value in the middle still counts as one.
  const std::vector<ConfigCase> cases = {
      {"plain", image + kMarker + "12|7|MyGame|", AttachedConfig{"12", "7", "MyGame"}},
      {"no trailing separator", image + kMarker + "12|7|MyGame", AttachedConfig{"12", "7", "MyGame"}},
      {"extra values ignored", image + kMarker + "1|2|3|4|5|", AttachedConfig{"1", "2", "3"}},
      {"empty middle value", image + kMarker + "12||MyGame", AttachedConfig{"12", "", "MyGame"}},
      {"tail after a further marker", image + kMarker + "12|7|Go|" + kMarker + "junk|x|y|",
       AttachedConfig{"12", "7", "Go"}},
      {"GBK trail byte 0x7C does not split", image + kMarker + "1|2|\x81\x7C\xCE\xD2|",
       AttachedConfig{"1", "2", "\x81\x7C\xCE\xD2"}},
      {"NUL ends the text", image + kMarker + std::string("12|7|Go|\0ignored|x|", 20), AttachedConfig{"12", "7", "Go"}},
      {"no marker", image + "12|7|MyGame|", std::nullopt, ConfigError::no_marker},
      {"empty file", "", std::nullopt, ConfigError::no_marker},
      {"ends exactly with the marker", image + kMarker, std::nullopt, ConfigError::no_marker},
      {"two values", image + kMarker + "12|7", std::nullopt, ConfigError::too_few_values},
      {"empty piece between markers", image + kMarker + kMarker + "1|2|3|", std::nullopt, ConfigError::too_few_values},
      {"NUL before the third value", image + kMarker + std::string("12|7\0|Go|", 9), std::nullopt,
       ConfigError::too_few_values},
      {"cut at 500 bytes", image + kMarker + long_text, std::nullopt, ConfigError::too_few_values},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read_attached_config(c.file, kMarker);
    // The streaming reader gives the same answer for the same bytes.
    ASSERT_TRUE(write_file_atomic(tmp / "exe", c.file));
    auto streamed = read_attached_config_file(tmp / "exe", kMarker);
    // Both readers must agree on success before either result is dereferenced below.
    ASSERT_EQ(streamed.has_value(), got.has_value());
    if (got) {
      EXPECT_EQ(streamed->install_folder, got->install_folder);
    }
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->uid, c.want->uid);
      EXPECT_EQ(got->default_game_id, c.want->default_game_id);
      EXPECT_EQ(got->install_folder, c.want->install_folder);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_FALSE(read_attached_config(image + kMarker + "1|2|3|", "").has_value());
}

TEST(AttachedConfig, StreamingReaderFindsMarkersAcrossBlockBoundaries) {
  TempDir tmp;
  const size_t block = size_t{1} << 20;
  // The marker starts a few bytes before each block boundary; the text runs past it.
  for (size_t offset : {block - 3, block - kMarker.size(), 2 * block - 1, block + 1}) {
    SCOPED_TRACE(offset);
    std::string file(offset, 'x');
    file += kMarker + "12|7|Go|";
    ASSERT_TRUE(write_file_atomic(tmp / "exe", file));
    auto got = read_attached_config_file(tmp / "exe", kMarker);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->install_folder, "Go");
    EXPECT_FALSE(scan_attached_config_file(tmp / "exe", kMarker).tail_offset);
    // A tail after a further marker is found where it starts.
    ASSERT_TRUE(write_file_atomic(tmp / "exe", file + kMarker + "tail"));
    const AttachedScan scan = scan_attached_config_file(tmp / "exe", kMarker);
    ASSERT_TRUE(scan.config.has_value());
    EXPECT_EQ(scan.config->install_folder, "Go");
    EXPECT_EQ(scan.tail_offset, file.size() + kMarker.size());
  }
  EXPECT_EQ(read_attached_config_file(tmp / "missing", kMarker).error(), ConfigError::no_marker);
}

// Random bytes, so the search cannot lean on a filler that never resembles the
// marker. The marker lengths are below, at and far above the shortest one that
// is sampled rather than searched throughout; with 31 a sample falls on the
// last 8 bytes of a 128 KiB read, where a marker may end. The offsets put the
// marker at every phase of the sampling near the start and across a read's
// end. Near the start a near miss (the marker with its last byte changed)
// comes first; not near the end of a read, where it would make the block
// searched anyway.
TEST(AttachedConfig, StreamingReaderFindsTheFirstMarkerInRandomBytes) {
  TempDir tmp;
  std::mt19937 random(7);
  std::string noise(size_t{300} << 10, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xff);
  const size_t block = size_t{128} << 10;
  for (size_t length : {15, 16, 31, 82}) {
    std::string marker;
    for (size_t i = 0; i < length; ++i) marker += static_cast<char>(0x80 + i * 37 % 113);
    std::string near_miss = marker;
    near_miss.back() ^= 1;
    std::vector<size_t> offsets;
    for (size_t o = 0; o <= length + 1; ++o) offsets.push_back(o);
    for (size_t o = block - 2 * length; o <= block + 1; ++o) offsets.push_back(o);
    offsets.push_back(2 * block + 5);
    for (size_t offset : offsets) {
      SCOPED_TRACE(testing::Message() << "marker " << length << " at " << offset);
      std::string file = noise.substr(0, offset);
      if (offset > length && offset < block / 2) file.replace(offset / 2 - length / 2, length, near_miss);
      file += marker + "12|7|Go|";
      const size_t tail_at = file.size() + marker.size();
      file += marker + "9|9|No|";
      ASSERT_TRUE(write_file_atomic(tmp / "exe", file));
      const AttachedScan scan = scan_attached_config_file(tmp / "exe", marker);
      ASSERT_TRUE(scan.config.has_value());
      EXPECT_EQ(scan.config->install_folder, "Go");
      EXPECT_EQ(scan.tail_offset, tail_at);
    }
    ASSERT_TRUE(write_file_atomic(tmp / "exe", noise + near_miss + "1|2|3|"));
    EXPECT_EQ(scan_attached_config_file(tmp / "exe", marker).config.error(), ConfigError::no_marker);
  }
}

TEST(AttachedConfig, ErrorTextsAreExact) {
  const std::string site = "https://example.test";
  const std::string want001 = utf8_to_gbk(
      "附加数据已损坏,无法正常运行,请前往\r\n\r\n官网:https://"
      "example.test\r\n\r\n重新下载Quorvix...\r\n\r\n错误代码:001");
  EXPECT_EQ(startup_error_message(ConfigError::no_marker, site), want001);
  // Cutting at the length of the 001 text minus 3 leaves exactly "002" only if both messages have
  // the same length up to the code.
  EXPECT_EQ(startup_error_message(ConfigError::too_few_values, site).substr(want001.size() - 3), "002");
  EXPECT_EQ(ui::text(ui::Text::info_caption), utf8_to_gbk("信息："));
}

TEST(EmbeddedFiles, RoundTripAndDamage) {
  const std::string plain = "runtime library bytes \x00\x01\x02" + std::string(5000, 'x');
  const std::string stored = pack_embedded_file(plain, "E");
  EXPECT_NE(stored.find("runtime"), 0u);
  EXPECT_EQ(unpack_embedded_file(stored, "E"), plain);
  // Failure is reported as an empty result, whether the key is wrong, the data is cut short or
  // there is no data. A caller therefore cannot tell damage from a file that was packed empty.
  EXPECT_EQ(unpack_embedded_file(stored, "F"), "");
  EXPECT_EQ(unpack_embedded_file(stored.substr(0, 7), "E"), "");
  EXPECT_EQ(unpack_embedded_file("", "E"), "");
}

// The rules under test sit above the platform layer: they behave the same on the
// platform of either system once roots and free space are given. The system's
// platform, with the test's executable, free space and process starts.
class TestPlatform : public SystemPlatform {
 public:
  TestPlatform(fs::path exe, SystemPlatformOptions o) : SystemPlatform(std::move(o)), exe_(std::move(exe)) {}
  fs::path executable_path() override { return exe_; }
  int start_process(const fs::path& program, const std::vector<std::string>&, const fs::path&) override {
    started.push_back(program);
    return 4242;
  }
  int start_marked_copy(const fs::path& program, const fs::path&) override {
    if (!start_works) return 0;
    started.push_back(program);
    return 4242;
  }
  bool take_relaunch_mark() override { return std::exchange(relaunch_mark, false); }
  // The test's executable file plays the running program.
  std::optional<FileIdentity> executable_identity() override {
    const FileFacts f = file_facts(exe_);
    return f.kind == FileKind::regular ? std::optional<FileIdentity>(f.identity) : std::nullopt;
  }
  std::vector<fs::path> started;
  bool start_works = true;
  bool relaunch_mark = false;

 private:
  fs::path exe_;
};

// Boxes pile up across runs of one test, so a test that starts the launcher again clears them
// first.
class RecordingView : public StartupView {
 public:
  void show_info_box(const std::string& caption, const std::string& text) override { boxes.push_back({caption, text}); }
  std::vector<std::pair<std::string, std::string>> boxes;
};

struct RootCase {
  const char* label;
  // A value of -1 stands for a root whose free space cannot be read.
  std::vector<int64_t> free_kib;  // per root, root 0 plays C:
  size_t want;
};

// Root 0 is the fallback, taken when no other root reports more than zero. In the tie case both
// later roots have 300, and the one at index 2 wins. The huge value, 3 * 2^31 = 6442450944, would
// turn negative if cut to a signed 32-bit number and then lose to 100, so the sizes must stay
// 64-bit.
TEST(InstallRoot, MostFreeSpaceWinsTiesGoLaterCIsSkipped) {
  const std::vector<RootCase> cases = {
      {"only C", {1000}, 0},
      {"D more than E", {1, 500, 100}, 1},
      {"tie goes to the later root", {1, 300, 300}, 2},
      {"C never chosen even when largest", {99999, 10, 20}, 2},
      {"unreadable and empty roots fall back to C", {5, -1, 0}, 0},
      {"huge free space does not wrap", {1, int64_t{3} << 31, 100}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    SystemPlatformOptions o;
    for (size_t i = 0; i < c.free_kib.size(); ++i) {
      fs::path root = tmp / ("root" + std::to_string(i));
      fs::create_directories(root);
      o.install_roots.push_back(root);
      o.free_space_override[root.string()] = c.free_kib[i];
    }
    TestPlatform p(tmp / "x", o);
    EXPECT_EQ(choose_install_root(p).path, o.install_roots[c.want]);
  }
}

class StartupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = default_startup_settings();
    settings_.website_url = "https://site.test";
    here_ = tmp_ / "download";
    fs::create_directories(here_);
    for (auto r : {"c", "d", "e"}) fs::create_directories(tmp_ / r);
    // Root "e" is spelt with forward slashes, as Windows spells drive roots ("C:/"),
    // while the running program's folder comes with the system's separators.
    const fs::path e = (tmp_ / "e").generic_string();
    // Root d is the expected install target: its 500 beats the 100 of e, and c is passed over
    // despite its 900. The free space key for e is made from the same path object as the root, so
    // both have the same spelling.
    opts_.install_roots = {tmp_ / "c", tmp_ / "d", e};
    opts_.free_space_override = {{(tmp_ / "c").string(), 900}, {(tmp_ / "d").string(), 500}, {e.string(), 100}};
    opts_.temp_dir = tmp_ / "tmp";
    embedded_.key = "E";
    // Packed with the key that embedded_ carries; with another key unpacking would give an empty
    // result instead of "ENGINE".
    engine_stored_ = pack_embedded_file("ENGINE", "E");
    embedded_.files[kBrowserEngineFile] = engine_stored_;
  }

  void write_launcher(const fs::path& file, const std::string& config_text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(write_file_atomic(file, "MZ launcher image" + settings_.marker() + config_text));
  }

  // Each run gets a new platform, so started begins empty and the relaunch mark applies to that
  // run alone. The platform stays in platform_ for the checks afterwards. ctx_ and view_ carry
  // over from one run to the next.
  StartupResult run(const fs::path& exe, bool start_works = true, bool relaunch_mark = false) {
    platform_ = std::make_unique<TestPlatform>(exe, opts_);
    platform_->start_works = start_works;
    platform_->relaunch_mark = relaunch_mark;
    return run_startup(ctx_, *platform_, settings_, embedded_, view_);
  }

  TempDir tmp_;
  fs::path here_;
  StartupSettings settings_;
  SystemPlatformOptions opts_;
  EmbeddedFiles embedded_;
  std::string engine_stored_;
  StartupFacts ctx_;
  RecordingView view_;
  std::unique_ptr<TestPlatform> platform_;
};

TEST_F(StartupFixture, FirstRunInstallsIntoTheBestRootAndRelaunches) {
  const fs::path exe = here_ / "launcher.exe";
  write_launcher(exe, "12|7|MyGame|");
  ASSERT_TRUE(write_file_atomic(here_ / "Parameter.dat", "params"));
  ASSERT_TRUE(write_file_atomic(here_ / kShippedEngineFile, "engine"));

  StartupResult r = run(exe);
  EXPECT_FALSE(r.open_main_window);
  EXPECT_EQ(r.exit_code, 0);
  const fs::path target = tmp_ / "d" / "MyGame";
  EXPECT_TRUE(fs::exists(target / "launcher.exe"));
  EXPECT_EQ(read_file(target / "Parameter.dat").value_or(""), "params");
  EXPECT_FALSE(fs::exists(here_ / "Parameter.dat"));
  // The engine a release ships beside the launcher goes along; the old folder keeps its own.
  EXPECT_EQ(read_file(target / kShippedEngineFile).value_or(""), "engine");
  EXPECT_TRUE(fs::exists(here_ / kShippedEngineFile));
  EXPECT_EQ(read_file(tmp_ / "tmp" / "del.dat").value_or(""), format_del_file(exe, target / "launcher.exe"));
  ASSERT_EQ(platform_->started.size(), 1u);
  EXPECT_EQ(platform_->started[0], target / "launcher.exe");
  EXPECT_FALSE(fs::exists(here_ / kBrowserEngineFile));
  EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(StartupFixture, FailedInstallKeepsEverythingAndSaysWhichFolder) {
  const fs::path target = tmp_ / "d" / "MyGame";
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool start_works = true;
  } cases[] = {
      {"a file where the install folder should be", [&] { ASSERT_TRUE(write_file_atomic(target, "file")); }},
      {"a folder where the copy should be", [&] { fs::create_directories(target / "launcher.exe"); }},
      {"the copy does not start", [] {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir scratch;
    const fs::path exe = here_ / "launcher.exe";
    write_launcher(exe, "12|7|MyGame|");
    ASSERT_TRUE(write_file_atomic(here_ / "Parameter.dat", "params"));
    ASSERT_TRUE(write_file_atomic(here_ / kShippedEngineFile, "engine"));
    c.arrange();
    view_.boxes.clear();

    StartupResult r = run(exe, c.start_works);
    EXPECT_FALSE(r.open_main_window);
    EXPECT_EQ(r.exit_code, kInstallFailedExitCode);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].first, ui::text(ui::Text::info_caption));
    EXPECT_EQ(view_.boxes[0].second, install_failed_message(path_gbk(target)));
    // Nothing names the running file for deletion, and nothing moved.
    EXPECT_FALSE(fs::exists(tmp_ / "tmp" / kDelFile));
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(read_file(here_ / "Parameter.dat").value_or(""), "params");
    EXPECT_TRUE(platform_->started.empty());
    if (!c.start_works) {
      EXPECT_FALSE(fs::exists(target));  // the unused copy is gone
    }
    fs::remove_all(target);
  }
}

TEST(InstallText, NamesTheFolderInExactGbk) {
  // Bytes from iconv -f UTF-8 -t CP936, not from the code under test.
  EXPECT_EQ(install_failed_message("/r/\xCE\xD2"),
            "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0:\r\n\r\n/r/\xCE\xD2\r\n\r\n"
            "\xC7\xEB\xBC\xEC\xB2\xE9\xB8\xC3\xCE\xBB\xD6\xC3\xCA\xC7\xB7\xF1\xBF\xC9\xD2\xD4\xD0\xB4\xC8\xEB,"
            "\xC8\xBB\xBA\xF3\xD6\xD8\xD0\xC2\xD4\xCB\xD0\xD0\xB5\xC7\xC2\xBC\xC6\xF7\xA1\xA3");
}

TEST_F(StartupFixture, RelaunchedCopyNeverInstallsAgain) {
  // Not at home (its folder name did not lead back to it): damaged data, no copy.
  const fs::path exe = here_ / "launcher.exe";
  write_launcher(exe, "12|7|MyGame|");
  // The same launcher without the mark would install into root d, as in the first-run test. The
  // mark stops a copy that does not recognise its own folder from installing and starting copies
  // without end.
  StartupResult r = run(exe, true, /*relaunch_mark=*/true);
  EXPECT_FALSE(r.open_main_window);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(platform_->started.empty());
  EXPECT_FALSE(fs::exists(tmp_ / "d" / "MyGame"));
  EXPECT_FALSE(fs::exists(tmp_ / "tmp" / kDelFile));
  ASSERT_EQ(view_.boxes.size(), 1u);
  // The block itself is complete here; the 002 text is reused to report that the copy is not where
  // its folder name leads.
  EXPECT_EQ(view_.boxes[0].second, startup_error_message(ConfigError::too_few_values, "https://site.test"));

  // At home under a root that is no longer the best one (the copy used up some
  // space): it stays.
  const fs::path installed = tmp_ / "e" / "MyGame" / "launcher.exe";
  write_launcher(installed, "12|7|MyGame|");
  view_.boxes.clear();
  r = run(installed, true, /*relaunch_mark=*/true);
  EXPECT_TRUE(r.open_main_window);
  EXPECT_TRUE(platform_->started.empty());
  EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(StartupFixture, InstalledCopyStaysAndWritesItsRuntimeFiles) {
  // Started from its install folder (letter case differs), with no engine file
  // beside it that would keep it there anyway: no relocation.
  const fs::path exe = tmp_ / "d" / "mygame" / "launcher.exe";
  write_launcher(exe, "12|7|MYGAME|");
  StartupResult r = run(exe);
  EXPECT_TRUE(r.open_main_window);
  EXPECT_TRUE(platform_->started.empty());
  EXPECT_EQ(read_file(exe.parent_path() / kBrowserEngineFile).value_or(""), "ENGINE");
  EXPECT_EQ(ctx_.uid, "12");
  EXPECT_EQ(ctx_.install_folder, "MYGAME");
  // The folder keeps the system's separators ("\\" on Windows) and ends in one.
  EXPECT_EQ(ctx_.launcher_dir, exe.parent_path().string() + static_cast<char>(fs::path::preferred_separator));
}

// Either engine file marks a folder the launcher ran from; the current one is
// written afresh and the old one removed.
TEST_F(StartupFixture, AFolderThatRanBeforeNeverRelocates) {
  for (const char* marker : {kBrowserEngineFile, kOldBrowserEngineFile}) {
    SCOPED_TRACE(marker);
    const fs::path exe = here_ / "launcher.exe";
    write_launcher(exe, "12|7|MyGame|");
    ASSERT_TRUE(write_file_atomic(here_ / marker, "stale"));
    EXPECT_TRUE(run(exe).open_main_window);
    EXPECT_TRUE(platform_->started.empty());
    EXPECT_EQ(read_file(here_ / kBrowserEngineFile).value_or(""), "ENGINE");
    EXPECT_FALSE(fs::exists(here_ / kOldBrowserEngineFile));
    fs::remove(here_ / kBrowserEngineFile);
  }
}

// A Demo.exe beside the launcher supplies the values in place of the launcher's own block. The
// engine file is put there so that the run goes on to the main window instead of installing.
TEST_F(StartupFixture, DemoExeOverridesTheOwnBlock) {
  const fs::path exe = here_ / "launcher.exe";
  write_launcher(exe, "12|7|MyGame|");
  write_launcher(here_ / "Demo.exe", "99|3|Other|");
  ASSERT_TRUE(write_file_atomic(here_ / kBrowserEngineFile, ""));
  EXPECT_TRUE(run(exe).open_main_window);
  EXPECT_EQ(ctx_.uid, "99");
  EXPECT_EQ(ctx_.install_folder, "Other");
}

TEST_F(StartupFixture, ErrorsShowTheirBoxAndEndWithZero) {
  const fs::path exe = here_ / "launcher.exe";
  ASSERT_TRUE(write_file_atomic(exe, "MZ image without a block"));
  StartupResult r = run(exe);
  EXPECT_FALSE(r.open_main_window);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].first, utf8_to_gbk("信息："));
  EXPECT_EQ(view_.boxes[0].second, startup_error_message(ConfigError::no_marker, "https://site.test"));
  // These folders are created even though the run ends with error 001. With error 002, tested
  // below in a fresh folder, Data must not appear.
  for (auto d : {"Data", "Map", "Wav"}) EXPECT_TRUE(fs::is_directory(here_ / d)) << d;

  TempDir other;
  const fs::path exe2 = other / "launcher.exe";
  ASSERT_TRUE(write_file_atomic(exe2, "MZ" + settings_.marker() + "12|7"));
  view_.boxes.clear();
  r = run(exe2);
  EXPECT_FALSE(r.open_main_window);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].second.substr(view_.boxes[0].second.size() - 3), "002");
  EXPECT_FALSE(fs::exists(other / "Data"));

  // An unreadable executable is error 001 as well.
  view_.boxes.clear();
  r = run(other / "missing.exe");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].second.substr(view_.boxes[0].second.size() - 3), "001");
}

TEST_F(StartupFixture, InstallFolderThatLeavesItsRootIsRefused) {
  const fs::path exe = here_ / "launcher.exe";
  write_launcher(exe, "12|7|../escape|");
  StartupResult r = run(exe);
  EXPECT_FALSE(r.open_main_window);
  EXPECT_TRUE(platform_->started.empty());
  // Joined to root d, "../escape" would lead to this folder beside the roots, so it must not have
  // been created.
  EXPECT_FALSE(fs::exists(tmp_ / "escape"));
  ASSERT_EQ(view_.boxes.size(), 1u);
}

TEST_F(StartupFixture, FirstRunHandsDelDatToTheCopyOnly) {
  const fs::path exe = here_ / "launcher.exe";
  write_launcher(exe, "12|7|MyGame|");
  run(exe);
  const fs::path copy = tmp_ / "d" / "MyGame" / "launcher.exe";
  ASSERT_TRUE(fs::exists(copy));
  // The installer's del.dat names the copy: the installer itself, run again
  // meanwhile, leaves it alone; the copy removes the installer.
  TestPlatform installer(exe, opts_);
  EXPECT_EQ(cleanup_old_copy(installer), CleanupOutcome::not_this_copy);
  EXPECT_TRUE(fs::exists(exe));
  TestPlatform installed(copy, opts_);
  EXPECT_EQ(cleanup_old_copy(installed), CleanupOutcome::deleted);
  EXPECT_FALSE(fs::exists(exe));
  EXPECT_FALSE(fs::exists(tmp_ / "tmp" / kDelFile));
}

// The running copy is here_/new.exe; del.dat names an old copy here_/old.exe.
class CleanupFixture : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    self_ = here_ / "new.exe";
    old_ = here_ / "old.exe";
    ASSERT_TRUE(write_file_atomic(self_, "new"));
    ASSERT_TRUE(write_file_atomic(old_, "old"));
  }
  fs::path del() const { return tmp_ / "tmp" / kDelFile; }
  CleanupOutcome cleanup() {
    TestPlatform p(self_, opts_);
    return cleanup_old_copy(p);
  }
  void write_del(const std::string& content) {
    TestPlatform p(self_, opts_);
    ASSERT_TRUE(p.temp_dir());  // made private on first use
    ASSERT_TRUE(write_file_atomic(del(), content));
  }
  fs::path self_, old_;
};

TEST_F(CleanupFixture, OldCopyGoesOnlyWhenDelDatIsForThisCopy) {
  struct Case {
    const char* label;
    std::function<std::string(const fs::path& self, const fs::path& old)> content;
    CleanupOutcome want;
    bool old_stays, del_stays;
  } cases[] = {
      {"names this copy", [](auto& self, auto& old) { return format_del_file(old, self); }, CleanupOutcome::deleted,
       false, false},
      {"older form without a copy", [](auto&, auto& old) { return path_gbk(old); }, CleanupOutcome::deleted, false,
       false},
      {"names another copy", [](auto& self, auto& old) { return format_del_file(old, self.parent_path() / "x.exe"); },
       CleanupOutcome::not_this_copy, true, true},
      {"names the running launcher, spelt otherwise",
       [](auto& self, auto&) { return format_del_file(self.parent_path() / "." / self.filename(), self); },
       CleanupOutcome::kept_running_launcher, true, false},
      {"names a folder", [](auto& self, auto&) { return format_del_file(self.parent_path(), self); },
       CleanupOutcome::refused_old_copy, true, false},
      {"names a missing file", [](auto& self, auto&) { return format_del_file(self.parent_path() / "gone", self); },
       CleanupOutcome::nothing, true, false},
      {"too long to be two paths", [](auto&, auto& old) { return path_gbk(old) + std::string(kDelFileLimit, '\0'); },
       CleanupOutcome::refused_del_file, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(write_file_atomic(old_, "old"));
    write_del(c.content(self_, old_));
    EXPECT_EQ(cleanup(), c.want);
    EXPECT_EQ(fs::exists(old_), c.old_stays);
    EXPECT_EQ(fs::exists(del()), c.del_stays);
    EXPECT_TRUE(fs::exists(self_));
    fs::remove(del());
  }
  EXPECT_EQ(cleanup(), CleanupOutcome::nothing);  // no del.dat at all
}

}  // namespace
}  // namespace quorvix

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvix {
namespace {

constexpr uid_t kOtherUid = 65534;  // nobody

// Links and other accounts' files: what another account could plant.
TEST_F(CleanupFixture, PlantedFilesAreNeverFollowed) {
  const bool root = ::geteuid() == 0;
  const fs::path victim = here_ / "victim";
  struct Case {
    const char* label;
    bool needs_root;
    std::function<void()> arrange;
    CleanupOutcome want;
  } cases[] = {
      {"del.dat is a link", false,
       [&] {
         ASSERT_TRUE(write_file_atomic(here_ / "planted", format_del_file(old_, self_)));
         fs::create_symlink(here_ / "planted", del());
       },
       CleanupOutcome::refused_del_file},
      {"del.dat names a link", false,
       [&] {
         fs::remove(old_);
         fs::create_symlink(victim, old_);
         ASSERT_TRUE(write_file_atomic(del(), format_del_file(old_, self_)));
       },
       CleanupOutcome::refused_old_copy},
      {"del.dat of another account", true,
       [&] {
         ASSERT_TRUE(write_file_atomic(del(), format_del_file(victim, self_)));
         ASSERT_EQ(::chown(del().c_str(), kOtherUid, kOtherUid), 0);
       },
       CleanupOutcome::refused_del_file},
      {"del.dat names another account's file", true,
       [&] {
         ASSERT_TRUE(write_file_atomic(del(), format_del_file(victim, self_)));
         ASSERT_EQ(::chown(victim.c_str(), kOtherUid, kOtherUid), 0);
       },
       CleanupOutcome::refused_old_copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && !root) {
      std::cout << "skipped (needs root to chown to another account): " << c.label << "\n";
      continue;
    }
    write_del("");
    fs::remove(del());
    fs::remove(old_);
    ASSERT_TRUE(write_file_atomic(old_, "old"));
    ASSERT_TRUE(write_file_atomic(victim, "keep"));
    c.arrange();
    EXPECT_EQ(cleanup(), c.want);
    EXPECT_EQ(read_file(victim).value_or(""), "keep");
    EXPECT_TRUE(fs::exists(fs::symlink_status(old_)));
    fs::remove(del());
  }
}

// The fallback folder /tmp/quorvix-<uid>, made beforehand by another account
// with a del.dat of its own in it: the launcher uses neither and deletes nothing.
TEST(TempFolder, ForeignFallbackFolderIsRefusedAndNothingIsDeleted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two accounts (chown, setuid)";
  const uid_t player = 60000 + static_cast<uid_t>(::getpid() % 4000);
  const fs::path planted = fs::path("/tmp") / ("quorvix-" + std::to_string(player));
  TempDir tmp;
  const fs::path victim = tmp / "victim";
  ASSERT_TRUE(write_file_atomic(victim, "keep"));
  ASSERT_EQ(::chown(victim.c_str(), player, player), 0);
  ::chmod(tmp.path().c_str(), 0755);
  fs::remove_all(planted);
  ASSERT_TRUE(fs::create_directory(planted));
  ASSERT_TRUE(write_file_atomic(planted / kDelFile, path_gbk(victim)));
  for (const fs::path& p : {planted / kDelFile, planted}) ASSERT_EQ(::chown(p.c_str(), kOtherUid, kOtherUid), 0);
  ::chmod(planted.c_str(), 0777);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(player) != 0 || ::setuid(player) != 0) ::_exit(10);
    ::unsetenv("HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    LinuxPlatform p;
    const auto dir = p.temp_dir();
    if (dir || dir.error() != TempDirError::not_owned) ::_exit(11);
    ::_exit(cleanup_old_copy(p) == CleanupOutcome::no_temp_folder ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove_all(planted);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(victim).value_or(""), "keep");
}

}  // namespace
}  // namespace quorvix
#endif
