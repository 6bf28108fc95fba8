#include "catalogue/remote_catalogue.hpp"

#include <mysql.h>

#include <memory>
#include <mutex>

#include "base/text.hpp"

namespace quorvix {
namespace {

// The client library keeps process-wide state that must be set up before the
// first connection on any thread; mysql_init does it lazily but not safely
// when two threads race to be first.
void init_client_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

struct CloseConnection {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
struct FreeResult {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Connection = std::unique_ptr<MYSQL, CloseConnection>;
using Result = std::unique_ptr<MYSQL_RES, FreeResult>;

std::string error_of(MYSQL* m) {
  const char* e = mysql_error(m);
  return e ? e : "";
}

// Runs a query and calls `row(get)` for each row, where get(name) yields the
// named column's value, nullptr when the result has no such column. NULL
// values read as empty texts. False when the query or its result failed.
template <typename OnRow>
bool query_rows(MYSQL* m, const std::string& sql, std::string& detail, OnRow on_row) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    detail = error_of(m);
    return false;
  }
  Result result(mysql_store_result(m));
  if (!result) {
    detail = error_of(m);
    return false;
  }
  const unsigned n = mysql_num_fields(result.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    std::string value;
    auto get = [&](std::string_view name) -> const std::string* {
      for (unsigned i = 0; i < n; ++i) {
        if (iequals_ascii(std::string_view(fields[i].name, fields[i].name_length), name)) {
          value = row[i] ? std::string(row[i], lengths[i]) : std::string();
          return &value;
        }
      }
      return nullptr;
    };
    if (!on_row(get)) break;
  }
  return true;
}

std::string where_uid(const RemoteReadRequest& request) {
  return request.every_operator ? std::string() : " where uid=" + request.uid;
}

}  // namespace

std::string_view remote_error_text(RemoteError kind) {
  switch (kind) {
    case RemoteError::no_host:
      return "no database server is set";
    case RemoteError::bad_uid:
      return "the operator id is not a plain decimal number";
    case RemoteError::cannot_connect:
      return "cannot connect to the database server";
    case RemoteError::charset:
      return "the database server refused the GBK character set";
  }
  return "unknown failure";
}

tl::expected<RemoteCatalogue, RemoteFailure> read_remote_catalogue(const RemoteConnection& connection,
                                                                   const RemoteReadRequest& request) {
  if (connection.host.empty()) return tl::unexpected(RemoteFailure{RemoteError::no_host, {}});
  // The uid is spliced into the query text, so it must be digits and nothing
  // else: then it can only ever be compared, never change the statement.
  if (!request.every_operator && !is_plain_decimal(request.uid))
    return tl::unexpected(RemoteFailure{RemoteError::bad_uid, {}});

  init_client_library_once();
  Connection m(mysql_init(nullptr));
  if (!m) return tl::unexpected(RemoteFailure{RemoteError::cannot_connect, "out of memory"});
  const unsigned connect_timeout = connection.connect_timeout_s;
  const unsigned rw_timeout = connection.read_timeout_s;
  const my_bool no = 0;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(m.get(), MYSQL_OPT_READ_TIMEOUT, &rw_timeout);
  mysql_options(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &rw_timeout);
  mysql_options(m.get(), MYSQL_OPT_SSL_ENFORCE, &no);
  mysql_options(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
  // No option group is named, so no option file is read: the connection is
  // exactly what the settings say.
  if (!mysql_real_connect(m.get(), connection.host.c_str(), connection.user.c_str(), connection.password.c_str(),
                          connection.database.c_str(), connection.port, nullptr, 0))
    return tl::unexpected(RemoteFailure{RemoteError::cannot_connect, error_of(m.get())});
  if (mysql_ping(m.get()) != 0) return tl::unexpected(RemoteFailure{RemoteError::cannot_connect, error_of(m.get())});
  if (mysql_set_character_set(m.get(), "gbk") != 0)
    return tl::unexpected(RemoteFailure{RemoteError::charset, error_of(m.get())});

  RemoteCatalogue out;
  out.config = request.earlier;
  if (!request.list_only) {
    out.config_failed = !query_rows(m.get(), "select * from config" + where_uid(request), out.detail, [&](auto get) {
      for (const auto& f : kRemoteConfigFields)
        if (const std::string* v = get(f.name)) out.config.*f.member = *v;
      out.config_found = true;
      return false;  // the first row only
    });
  }
  std::string list_detail;
  out.games_failed = !query_rows(m.get(), "select * from gamelist" + where_uid(request) + " order by orderby DESC",
                                 list_detail, [&](auto get) {
                                   GameEntry& e = out.games.emplace_back();
                                   for (const auto& f : kGameEntryFields)
                                     if (const std::string* v = get(f.name)) e.*f.member = *v;
                                   return true;
                                 });
  if (out.games_failed) {
    out.games.clear();
    if (!out.detail.empty()) out.detail += "; ";
    out.detail += list_detail;
  }
  return out;
}

}  // namespace quorvix
