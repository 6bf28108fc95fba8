#include "catalogue_service.hpp"
#include "core.hpp"
#include "list_service.hpp"
#include "login_service.hpp"
#include "realname_service.hpp"
#include "release_service.hpp"
#include "web_service.hpp"

namespace quorvix::testbed {

// One line per service kind; the key is the service's name in scenario files
// and in the ports file.
void add_builtin_services(Testbed& testbed) {
  testbed.add_kind("web", [] { return std::make_unique<WebService>(); });
  testbed.add_kind("list_tcp", [] { return make_list_tcp_service(); });
  testbed.add_kind("login", [] { return make_login_service(); });
  testbed.add_kind("release", [] { return std::make_unique<ReleaseService>(); });
  testbed.add_kind("realname", [] { return make_realname_service(); });
  testbed.add_kind("catalogue", [] { return make_catalogue_service(); });
}

}  // namespace quorvix::testbed
