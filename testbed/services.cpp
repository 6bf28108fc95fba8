#include "core.hpp"
#include "web_service.hpp"

namespace quorvix::testbed {

// One line per service kind; the key is the service's name in scenario files
// and in the ports file.
void add_builtin_services(Testbed& testbed) {
  testbed.add_kind("web", [] { return std::make_unique<WebService>(); });
}

}  // namespace quorvix::testbed
