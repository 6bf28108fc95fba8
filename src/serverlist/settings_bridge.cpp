// Reads the list transport settings from the settings of the build. Kept apart so
// that code using only plain transports does not pull the settings in.
#include "base/build_settings.hpp"
#include "serverlist/list_transport.hpp"

namespace quorvix {

ListTransport list_transport_from(const BuildSettings& settings) {
  ListTransport t;
  t.markers = [s = settings] {
    return ListMarkers{s.list_marker(s.list_plain_marker_enc), s.list_marker(s.list_wrap_start_enc),
                       s.list_marker(s.list_wrap_end_enc)};
  };
  t.rc4_key = settings.list_rc4_key;
  t.scramble = settings.list_scramble;
  t.max_unpacked = static_cast<size_t>(settings.list_max_unpacked);
  return t;
}

}  // namespace quorvix
