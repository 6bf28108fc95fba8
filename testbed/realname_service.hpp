#pragma once
// The operator's real-name verification service on loopback: POST <path>
// (default "/realname") with {"idcard": ..., "name": ...} as GBK or UTF-8 JSON;
// answers {"code": 200, "msg": "认证成功"} for an identity of the scenario's
// "accepted" list and {"code": 500, "msg": "身份信息不匹配"} otherwise (400 for a
// body that is not such JSON). Scenario part "realname":
//   {"path": "/realname", "accepted": [{"idcard": "...", "name": "张三"}]}
// Ports: {"http": port}.
#include <memory>

namespace quorvix::testbed {

class Service;
std::unique_ptr<Service> make_realname_service();

}  // namespace quorvix::testbed
