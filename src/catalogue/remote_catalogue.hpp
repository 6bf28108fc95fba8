#pragma once
// Reads the operator's settings row and game list from the remote database.
//
// One connection per read, opened and closed inside the call; no TLS, a ping
// after connecting, character set GBK, columns taken by name. The call blocks
// for the whole read (bounded by the timeouts below), so it belongs on a
// worker thread; it touches no shared state and may run on several threads at
// once. The uid reaches the queries only as a plain decimal number.
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "catalogue/game_entry.hpp"

namespace quorvix {

struct RemoteConnection {
  std::string host;  // empty: there is no remote database
  std::string user, password, database;
  unsigned port = 3306;
  unsigned connect_timeout_s = 10;
  unsigned read_timeout_s = 20;  // each wait for the server while reading
};

// The operator's row of `config`, by column name.
struct RemoteConfig {
  std::string gg, smrzapiurl, yhxy, yszc, smrz, kfurl, smdq;
};

struct RemoteConfigField {
  std::string_view name;
  std::string RemoteConfig::*member;
};
inline constexpr RemoteConfigField kRemoteConfigFields[] = {
    {"gg", &RemoteConfig::gg},     {"smrzapiurl", &RemoteConfig::smrzapiurl},
    {"yhxy", &RemoteConfig::yhxy}, {"yszc", &RemoteConfig::yszc},
    {"smrz", &RemoteConfig::smrz}, {"kfurl", &RemoteConfig::kfurl},
    {"smdq", &RemoteConfig::smdq},
};

struct RemoteReadRequest {
  std::string uid;              // the operator's id: a plain decimal number
  bool list_only = false;       // skip the `config` row
  RemoteConfig earlier;         // what a missing `config` column leaves in place
  bool every_operator = false;  // operator checks only: no uid filter
};

// A read that reached the database. A query that fails reads as an empty
// result and is reported here, so the caller can keep its earlier settings and
// still count the read as done.
struct RemoteCatalogue {
  RemoteConfig config;           // `earlier`, overwritten by the columns the row has
  bool config_found = false;     // a `config` row was read
  bool config_failed = false;    // the `config` query failed
  std::vector<GameEntry> games;  // descending `orderby`
  bool games_failed = false;     // the `gamelist` query failed (games is empty)
  std::string detail;            // server text of a failed query
};

enum class RemoteError {
  no_host,         // the connection settings name no server
  bad_uid,         // the uid is not a plain decimal number; nothing was sent
  cannot_connect,  // connecting or the ping after it failed
  charset,         // the server refused the GBK character set
};

struct RemoteFailure {
  RemoteError kind;
  std::string detail;  // the client library's text, when there is one
};

tl::expected<RemoteCatalogue, RemoteFailure> read_remote_catalogue(const RemoteConnection& connection,
                                                                   const RemoteReadRequest& request);

// A short English reason for a failure kind ("cannot connect", ...).
std::string_view remote_error_text(RemoteError kind);

}  // namespace quorvix
