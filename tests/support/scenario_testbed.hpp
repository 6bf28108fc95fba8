#pragma once
// The testbed with every built-in service, started from one scenario, for tests that
// only talk to its services over loopback: in this process on Linux, the Linux
// testbed in a process of its own on Windows (support/remote_testbed.hpp). Either
// way error() is "" once it runs, and ports() is the testbed's ports document
// ({"ca_file": ..., "<service>": {"http": port, ...}}).
#include <nlohmann/json.hpp>
#include <string>

#ifdef _WIN32
#include "support/remote_testbed.hpp"
#else
#include "core.hpp"
#include "support/test_support.hpp"
#endif

namespace quorvix::test {

#ifdef _WIN32

class ScenarioTestbed {
 public:
  explicit ScenarioTestbed(const nlohmann::json& scenario) : bed_(scenario) {}
  const std::string& error() const { return bed_.error(); }
  const nlohmann::json& ports() const { return bed_.ports(); }

 private:
  RemoteTestbed bed_;
};

#else

class ScenarioTestbed {
 public:
  explicit ScenarioTestbed(const nlohmann::json& scenario) {
    testbed::add_builtin_services(bed_);
    error_ = bed_.start(scenario, dir_.path(), dir_.path());
    ports_ = bed_.ports();
  }
  const std::string& error() const { return error_; }
  const nlohmann::json& ports() const { return ports_; }

 private:
  TempDir dir_;  // before bed_: the testbed stops before its folder goes
  testbed::Testbed bed_;
  std::string error_;
  nlohmann::json ports_;
};

#endif

}  // namespace quorvix::test
