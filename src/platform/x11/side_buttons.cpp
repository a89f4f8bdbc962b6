#include "platform/x11/side_buttons.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace talvane::platform::x11 {
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// The first master pointer (the virtual core pointer); 0 if there is none.
xcb_input_device_id_t master_pointer(xcb_connection_t* connection) {
  std::unique_ptr<xcb_input_xi_query_device_reply_t, FreeReply> devices(xcb_input_xi_query_device_reply(
      connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL_MASTER), nullptr));
  if (!devices) return 0;
  for (auto info = xcb_input_xi_query_device_infos_iterator(devices.get()); info.rem;
       xcb_input_xi_device_info_next(&info))
    if (info.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER) return info.data->deviceid;
  return 0;
}

}  // namespace

SideButtons::SideButtons(const char* display_name) : connection_(display_name) {
  if (!connection_.lost()) pointer_ = master_pointer(connection_.get());
}

void SideButtons::on_connection_lost(ConnectionLost handler) { connection_.on_lost(std::move(handler)); }

std::uint8_t SideButtons::mask() {
  if (!pointer_ || connection_.lost()) return 0;
  std::unique_ptr<xcb_input_xi_query_pointer_reply_t, FreeReply> state(xcb_input_xi_query_pointer_reply(
      connection_.get(), xcb_input_xi_query_pointer(connection_.get(), connection_.root(), pointer_), nullptr));
  // A reply that does not come means the connection broke: lost() tells the host.
  if (!state) {
    connection_.lost();
    return 0;
  }
  const std::uint32_t* words = xcb_input_xi_query_pointer_buttons(state.get());
  if (xcb_input_xi_query_pointer_buttons_length(state.get()) < 1) return 0;
  std::uint8_t mask = 0;
  if (words[0] & (1u << 8)) mask |= 1;
  if (words[0] & (1u << 9)) mask |= 2;
  return mask;
}

}  // namespace talvane::platform::x11
