/*
 * Opens an X connection, accepts it only with XInput 2.2 or later and an existing screen, and
 * reports its loss. Members are filled in only after every check has passed, so a rejected
 * connection leaves get() null.
 */
#include "platform/x11/connection.h"

#include <xcb/xinput.h>

#include <utility>

#include "platform/x11/reply.h"

namespace talvane::platform::x11 {
namespace {

bool has_xinput_2_2(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
  if (!extension || !extension->present) return false;
  Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
  // Major is compared first: 2.1 is refused, 3.0 accepted.
  return version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
}

}  // namespace

Connection::Connection(const char* display_name) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display_name, &screen_number);
  // xcb_connect returns an object even on failure, and that too must be disconnected.
  if (xcb_connection_has_error(connection) || !has_xinput_2_2(connection)) {
    xcb_disconnect(connection);
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Screens form a list without random access, so the default one is reached by stepping.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return;
  }
  connection_ = connection;
  root_ = screens.data->root;
  xinput_opcode_ = xcb_get_extension_data(connection_, &xcb_input_id)->major_opcode;
}

Connection::~Connection() {
  if (connection_) xcb_disconnect(connection_);
}

bool Connection::lost() {
  if (!connection_) return true;
  if (!xcb_connection_has_error(connection_)) return false;
  ConnectionLost handler;
  {
    // The lock covers only the flag and the copy. The handler runs after it is released, so it may
    // call back into this object without deadlocking.
    std::lock_guard lock(mutex_);
    if (broke_) return true;
    broke_ = true;
    handler = handler_;
  }
  if (handler) handler();
  return true;
}

void Connection::on_lost(ConnectionLost handler) {
  ConnectionLost already_lost;
  {
    std::lock_guard lock(mutex_);
    // A handler set after the break was noticed is told right away; it is copied here because the
    // next line moves it.
    if (broke_) already_lost = handler;
    handler_ = std::move(handler);
  }
  if (already_lost) already_lost();
}

}  // namespace talvane::platform::x11
