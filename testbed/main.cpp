// quorvix-testbed: runs the services a scenario file describes on loopback.
//   quorvix-testbed --scenario FILE [--ports-file FILE] [--work-dir DIR] [--record-file FILE]
// Prints the chosen ports as one JSON line on stdout (and writes them to the
// ports file), then serves until SIGINT or SIGTERM. With --record-file every
// request the HTTP services receive is appended to FILE as one JSON line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core.hpp"

namespace {

int run(int argc, char** argv) {
  std::string scenario_file, ports_file, work_dir, record_file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "quorvix-testbed: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scenario")
      scenario_file = value();
    else if (a == "--ports-file")
      ports_file = value();
    else if (a == "--work-dir")
      work_dir = value();
    else if (a == "--record-file")
      record_file = value();
    else {
      std::cerr << "usage: quorvix-testbed --scenario FILE [--ports-file FILE] [--work-dir DIR] [--record-file FILE]\n";
      return 2;
    }
  }
  if (scenario_file.empty()) {
    std::cerr << "usage: quorvix-testbed --scenario FILE [--ports-file FILE] [--work-dir DIR] [--record-file FILE]\n";
    return 2;
  }
  nlohmann::json scenario;
  try {
    std::ifstream in(scenario_file);
    if (!in) {
      std::cerr << "quorvix-testbed: cannot read " << scenario_file << "\n";
      return 1;
    }
    scenario = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::cerr << "quorvix-testbed: " << scenario_file << ": " << e.what() << "\n";
    return 1;
  }
  std::filesystem::path scenario_dir = std::filesystem::absolute(scenario_file).parent_path();
  if (work_dir.empty()) {
    char tmpl[] = "/tmp/quorvix-testbed-XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::cerr << "quorvix-testbed: cannot make a work folder\n";
      return 1;
    }
    work_dir = tmpl;
  }

  // Signals are taken by sigwait below; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  quorvix::testbed::Testbed testbed;
  if (!record_file.empty() && !testbed.recorder().record_to(record_file)) {
    std::cerr << "quorvix-testbed: cannot write " << record_file << "\n";
    return 1;
  }
  std::string error = testbed.start(scenario, scenario_dir, work_dir);
  if (!error.empty()) {
    std::cerr << "quorvix-testbed: " << error << "\n";
    return 1;
  }
  if (!ports_file.empty() && !testbed.write_ports_file(ports_file)) {
    std::cerr << "quorvix-testbed: cannot write " << ports_file << "\n";
    return 1;
  }
  std::cout << testbed.ports().dump() << std::endl;
  int sig = 0;
  sigwait(&signals, &sig);
  testbed.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "quorvix-testbed: " << e.what() << "\n";
    return 1;
  }
}
