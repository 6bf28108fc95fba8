#pragma once
// The operator's catalogue in the testbed: the `config` and `gamelist` tables
// in a MariaDB server the scenario points at (created from the operator schema
// and filled from the scenario), and the operator web service's catalogue
// answers over HTTP on loopback.
//
// Scenario part ("catalogue"):
//   "http_port": fixed port (default: a free one)
//   "uid": "1001"                     the operator's id
//   "config": { "gg": "..", "smrz": "0", "smrzapiurl": "..", "yhxy": "..", "yszc": "..",
//               "kfurl": "..", "smdq": ".." }          (UTF-8 texts)
//   "games": [ { "id": "7", "gamename": "..", ... } ]  the fifteen fields, texts
//   "database": { "host": "127.0.0.1", "port": 3306, "socket": "", "user": "root",
//                 "password": "", "name": "quorvix_catalog" }   (optional: no tables)
// HTTP (UTF-8 bodies unless said otherwise):
//   /defaultGame?gid=N     "gamename|id|serverlist|gamedata|m2|updateurl|serverlist2"
//   /getconfig/<uid>       "smrz||gg||smrzapiurl||yhxy||yszc||kfurl"
//   /gamelist?id=U[&names=T]   the games page, or the search page for T (GBK page)
//   /idtogame?id=U&ids=L   the page of the listed ids (GBK page)
//   /<list picture>        the pictures the pages use
#include <memory>

#include "core.hpp"

namespace quorvix::testbed {

std::unique_ptr<Service> make_catalogue_service();

}  // namespace quorvix::testbed
