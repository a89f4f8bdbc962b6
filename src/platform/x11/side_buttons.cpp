#include "platform/x11/side_buttons.h"

#include <xcb/xinput.h>

#include <cstdint>
#include <cstdlib>

#include "platform/x11/reply.h"

namespace talvane::platform::x11 {
namespace {

constexpr std::uint32_t kFirstButton = 8;
constexpr std::uint32_t kSecondButton = 9;

// The first master pointer (the virtual core pointer); 0 if there is none.
xcb_input_device_id_t master_pointer(xcb_connection_t* connection) {
  Reply<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
      connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL_MASTER), nullptr));
  if (!devices) return 0;
  for (auto info = xcb_input_xi_query_device_infos_iterator(devices.get()); info.rem;
       xcb_input_xi_device_info_next(&info))
    if (info.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER) return info.data->deviceid;
  return 0;
}

// Raw button events come from every pointer, whoever has the focus or a grab; 0 stops them.
void select_raw_buttons(const Connection& connection, std::uint32_t bits) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, bits};
  xcb_input_xi_select_events(connection.get(), connection.root(), 1, &mask.head);
}

std::uint8_t bit_of(std::uint32_t button) {
  if (button == kFirstButton) return 1;
  if (button == kSecondButton) return 2;
  return 0;
}

}  // namespace

SideButtons::SideButtons(const char* display_name) : connection_(display_name) {
  if (!connection_.lost()) pointer_ = master_pointer(connection_.get());
}

void SideButtons::on_connection_lost(ConnectionLost handler) { connection_.on_lost(std::move(handler)); }

std::uint8_t SideButtons::mask() {
  if (!pointer_ || connection_.lost()) return 0;
  if (!following_ && !follow()) return 0;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
    apply(*event);
    std::free(event);
  }
  return connection_.lost() ? 0 : mask_;
}

void SideButtons::idle() {
  if (!following_ || connection_.lost()) return;
  select_raw_buttons(connection_, 0);
  xcb_flush(connection_.get());
  following_ = false;
}

// Starts following: events first, then the state they change from.
bool SideButtons::follow() {
  select_raw_buttons(connection_,
                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
  const auto query = xcb_input_xi_query_pointer(connection_.get(), connection_.root(), pointer_);
  Reply<xcb_input_xi_query_pointer_reply_t> state(xcb_input_xi_query_pointer_reply(connection_.get(), query, nullptr));
  // A reply that does not come means the connection broke: lost() tells the host.
  if (!state) {
    connection_.lost();
    return false;
  }
  const std::uint32_t* words = xcb_input_xi_query_pointer_buttons(state.get());
  mask_ = 0;
  if (xcb_input_xi_query_pointer_buttons_length(state.get()) >= 1) {
    if (words[0] & (1u << kFirstButton)) mask_ |= 1;
    if (words[0] & (1u << kSecondButton)) mask_ |= 2;
  }
  since_ = query.sequence;
  following_ = true;
  return true;
}

void SideButtons::apply(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7f) != XCB_GE_GENERIC) return;
  const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
  if (generic.extension != connection_.xinput_opcode()) return;
  if (generic.event_type != XCB_INPUT_RAW_BUTTON_PRESS && generic.event_type != XCB_INPUT_RAW_BUTTON_RELEASE) return;
  // An event from before the query (or from an earlier time of following) is in mask_ already.
  if (static_cast<std::int32_t>(event.full_sequence - since_) < 0) return;
  const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
  const std::uint8_t bit = bit_of(raw.detail);
  if (generic.event_type == XCB_INPUT_RAW_BUTTON_PRESS)
    mask_ |= bit;
  else
    mask_ &= static_cast<std::uint8_t>(~bit);
}

}  // namespace talvane::platform::x11
