#pragma once
// A recording view and host for runs of the update worker. Probes answer from
// `sizes` (an address not there fails with `probe_error`); downloads from
// `bodies`: as the engine does, the body lands as the transfer file "temp.bak" in
// the folder, and an address without a body fails after the engine, with
// `failure`. A test replaces an
// answer by setting on_download, on_patches or on_check.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "update/update_worker.hpp"

namespace quorvix::test {

class FakeUpdateRun : public UpdateView, public UpdateHost {
 public:
  void show(const UpdateProgress& p) override { shown.push_back(p); }
  void transfer(const TransferSample& t) override { samples.push_back(t); }

  HttpResult<int64_t> probe(const std::string& url) override {
    probes.push_back(url);
    auto it = sizes.find(url);
    if (it != sizes.end()) return it->second;
    HttpError failed;
    failed.kind = probe_error;
    return tl::unexpected(failed);
  }
  DownloadOutcome download(const std::string& url, const std::filesystem::path& folder,
                           const DownloadObserver& observer) override {
    downloads.push_back(url + " -> " + folder.filename().string());
    if (on_download) return on_download(url, folder, observer);
    auto it = bodies.find(url);
    if (it == bodies.end()) return DownloadOutcome{{}, DownloadError::after_engine, failure};
    write_file_atomic(folder / "temp.bak", it->second);
    return DownloadOutcome{DownloadedFile(folder / "temp.bak"), DownloadError::none, {}};
  }
  void download_failed(DownloadError error, const DownloadFailure& why, const std::string& what) override {
    failures.push_back(error);
    failure_lines.push_back(download_failure_line(what, why));
  }
  void apply_builtin_patches(const Bytes& client, const StatusSetter& set_status) override {
    if (on_patches) on_patches(client, set_status);
  }
  LauncherCheck check_launcher_copy(const Bytes& copy, const UpdateTask& task) override {
    return on_check ? on_check(copy, task) : LauncherCheck{};
  }
  void launcher_refused(const std::string& reason) override { reasons.push_back(reason); }

  std::map<std::string, int64_t> sizes;
  HttpErrorKind probe_error = HttpErrorKind::connect_failed;
  std::map<std::string, Bytes> bodies;
  DownloadFailure failure{DownloadReason::not_found, 404, 0, false};  // what a missing body gives
  std::function<DownloadOutcome(const std::string&, const std::filesystem::path&, const DownloadObserver&)> on_download;
  std::function<void(const Bytes&, const StatusSetter&)> on_patches;
  std::function<LauncherCheck(const Bytes&, const UpdateTask&)> on_check;

  std::vector<UpdateProgress> shown;
  std::vector<TransferSample> samples;
  std::vector<std::string> probes, downloads;
  std::vector<DownloadError> failures;
  std::vector<std::string> failure_lines;
  std::vector<std::string> reasons;  // of launcher copies not installed
};

}  // namespace quorvix::test
