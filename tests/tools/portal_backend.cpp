// A desktop's GlobalShortcuts portal backend for the tests: it implements
// org.freedesktop.impl.portal.GlobalShortcuts behind the real xdg-desktop-portal frontend and
// lets the test act as the desktop. It prints one JSON line per thing the frontend asked
// ({"event":"ready"}, "session", "bind", "closed") and reads commands, one per line:
//   activate ID | deactivate ID   the desktop reports the bound shortcut going down or up
//   activate-in SESSION ID        the same for any session handle: an old one, or another program's
//   deactivate-in SESSION ID
//   answer CODE                   the next bind is answered with this response code (1: cancelled)
//   answer-after MS               the next bind is answered MS milliseconds late, as when the user
//                                 takes that long in the dialog; {"event":"answered"} when it is sent
//   assign ID TRIGGER             the next bind reports TRIGGER as the key the user chose for ID
//   drop ID                       the next bind leaves ID out of its results
//   end                           the desktop closes the last bound session
//   end-next-session              the desktop closes the next session right after opening it
//   end-on-bind                   the desktop closes the session of the next bind just before answering it
// Every command is acknowledged with {"event":"done"} once its signals are on the bus.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

constexpr const char* kName = "org.freedesktop.impl.portal.desktop.talvanetest";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

// State shared by the bus callbacks and the stdin commands. Both run on main's single loop, so no
// locking is needed. Commands arm the settings here ahead of time, and the request they affect
// uses them up and resets them.
struct Backend {
  sd_bus* bus = nullptr;
  std::map<std::string, sd_bus_slot*> sessions;  // session handle to its exported object
  std::string bound_session;
  std::uint32_t next_code = 0;
  std::map<std::string, std::string> assigned;
  std::map<std::string, bool> dropped;
  bool end_next_session = false;
  bool end_on_bind = false;
  int answer_after_ms = 0;
  sd_bus_message* late_reply = nullptr;  // a bind's answer held back until late_due
  std::chrono::steady_clock::time_point late_due;
};
Backend backend;

// std::endl flushes after each line, so a test reading through a pipe sees the event at once
// instead of when a buffer fills.
void say(const nlohmann::json& line) { std::cout << line.dump() << std::endl; }

// Runs when Close is called on a session's object. Dropping the slot reference takes the object
// off the bus, and clearing bound_session makes later activate, deactivate and end commands fail
// with ENOENT instead of naming a closed session.
int session_close(sd_bus_message* m, void*, sd_bus_error*) {
  const std::string path = sd_bus_message_get_path(m);
  say({{"event", "closed"}, {"session", path}});
  auto it = backend.sessions.find(path);
  if (it != backend.sessions.end()) {
    sd_bus_slot_unref(it->second);
    backend.sessions.erase(it);
  }
  if (backend.bound_session == path) backend.bound_session.clear();
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable session_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", session_close, 0),
    SD_BUS_SIGNAL("Closed", "", 0),
    SD_BUS_VTABLE_END,
};

// Exports a Session object at the path the caller chose, so that Close can reach session_close
// there, and keeps its slot in the sessions map. The trailing a{sv} options are left unread. A
// negative return makes sd-bus answer the call with an error.
int create_session(sd_bus_message* m, void*, sd_bus_error*) {
  const char* handle = nullptr;
  const char* session = nullptr;
  const char* app_id = nullptr;
  int r = sd_bus_message_read(m, "oos", &handle, &session, &app_id);
  if (r < 0) return r;
  sd_bus_slot* slot = nullptr;
  r = sd_bus_add_object_vtable(backend.bus, &slot, session, "org.freedesktop.impl.portal.Session", session_vtable,
                               nullptr);
  if (r < 0) return r;
  backend.sessions[session] = slot;
  say({{"event", "session"}, {"session", session}, {"app_id", app_id}});
  r = sd_bus_reply_method_return(m, "ua{sv}", 0, 1, "session_handle", "s", session);
  // The signal is emitted after the reply, so the caller learns that the session exists before it
  // hears that it has closed. The flag is cleared here, so just one session is affected.
  if (r >= 0 && backend.end_next_session) {
    backend.end_next_session = false;
    r = sd_bus_emit_signal(backend.bus, session, "org.freedesktop.impl.portal.Session", "Closed", "");
  }
  return r;
}

// Reads one shortcut's a{sv} and leaves the message positioned after it. Entering an entry returns
// 0 at the end of the array, which ends the loop. Keys other than the two wanted must still be
// skipped, or leaving the entry would fail on unread data. An absent key leaves its string as the
// caller passed it.
int read_options(sd_bus_message* m, std::string& description, std::string& trigger) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    const char* value = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    if (std::strcmp(key, "description") == 0)
      r = sd_bus_message_read(m, "v", "s", &value), description = value ? value : "";
    else if (std::strcmp(key, "preferred_trigger") == 0)
      r = sd_bus_message_read(m, "v", "s", &value), trigger = value ? value : "";
    else
      r = sd_bus_message_skip(m, "v");
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

// Reports the requested shortcuts to the test, then builds the answer from what earlier commands
// armed. The reply is either sent here or parked in late_reply for main to send.
int bind_shortcuts(sd_bus_message* m, void*, sd_bus_error*) {
  const char* handle = nullptr;
  const char* session = nullptr;
  int r = sd_bus_message_read(m, "oo", &handle, &session);
  if (r < 0) return r;
  nlohmann::json shortcuts = nlohmann::json::array();
  if ((r = sd_bus_message_enter_container(m, 'a', "(sa{sv})")) < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
    const char* id = nullptr;
    std::string description, trigger;
    if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
    if ((r = read_options(m, description, trigger)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    shortcuts.push_back({{"id", id}, {"description", description}, {"preferred_trigger", trigger}});
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  say({{"event", "bind"}, {"session", session}, {"shortcuts", shortcuts}});

  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  const std::uint32_t code = backend.next_code;
  // The code applies to one bind only; the next one is answered with 0, success, unless another
  // answer command comes first.
  backend.next_code = 0;
  if (r >= 0) r = sd_bus_message_append(reply, "u", code);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
  // Any other code yields an empty results dictionary and leaves bound_session as it was.
  if (code == 0) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "shortcuts");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "a(sa{sv})");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(sa{sv})");
    for (const auto& shortcut : shortcuts) {
      const std::string id = shortcut["id"];
      // Checked before the assigned triggers, so an ID that was both dropped and assigned is left
      // out.
      if (backend.dropped.count(id)) continue;
      const std::string trigger =
          backend.assigned.count(id) ? backend.assigned[id] : std::string(shortcut["preferred_trigger"]);
      const std::string description = shortcut["description"];
      // The 2 is the number of dictionary entries that follow, each given as key, variant
      // signature and value.
      if (r >= 0)
        r = sd_bus_message_append(reply, "(sa{sv})", id.c_str(), 2, "description", "s", description.c_str(),
                                  "trigger_description", "s", trigger.c_str());
    }
    // Closes the inner array, the variant and the dictionary entry, in that order. The outer a{sv}
    // is closed below, because it is opened for every response code.
    for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(reply);
    // Set while the bind is handled, so activate already works on this session while a delayed
    // answer is still held back.
    backend.bound_session = session;
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  // Cleared after a cancelled bind too, so assign and drop never carry over to a later one.
  backend.assigned.clear();
  backend.dropped.clear();
  // Closed is emitted before the reply is sent or parked. With answer-after armed as well, the
  // signal goes out now and the answer follows after the delay.
  if (r >= 0 && backend.end_on_bind) {
    backend.end_on_bind = false;
    backend.bound_session.clear();
    r = sd_bus_emit_signal(backend.bus, session, "org.freedesktop.impl.portal.Session", "Closed", "");
  }
  // Only one reply can be parked. If one is already waiting, this bind is answered immediately and
  // the delay stays armed for a later bind. Parking hands the message reference to late_reply, so
  // the unref below must not run; returning 1 tells sd-bus that the call is dealt with.
  if (r >= 0 && backend.answer_after_ms > 0 && !backend.late_reply) {
    backend.late_reply = reply;
    backend.late_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(backend.answer_after_ms);
    backend.answer_after_ms = 0;
    return 1;
  }
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

// Answers with response code 0 and a dictionary of zero entries, whatever has been bound.
int list_shortcuts(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "ua{sv}", 0, 0); }

int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 1);
}

const sd_bus_vtable shortcuts_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", create_session, 0),
    SD_BUS_METHOD("BindShortcuts", "ooa(sa{sv})sa{sv}", "ua{sv}", bind_shortcuts, 0),
    SD_BUS_METHOD("ListShortcuts", "oo", "ua{sv}", list_shortcuts, 0),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
    SD_BUS_SIGNAL("ShortcutsChanged", "oa(sa{sv})", 0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

std::uint64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns a negative errno on failure, which main prints as a "failed" event. The line splits into
// verb, one word and the remainder: "assign talk CTRL+F9" gives id "talk" and rest "CTRL+F9". The
// remainder may contain spaces.
int command(const std::string& line) {
  std::istringstream words(line);
  std::string verb, id, rest;
  words >> verb >> id;
  std::getline(words >> std::ws, rest);
  if (verb == "activate" || verb == "deactivate") {
    if (backend.bound_session.empty()) return -ENOENT;
    // The signal comes from the portal object, not the session's, and names the session in its
    // first argument. The timestamp is in milliseconds, hence the division, and the final 0 is an
    // empty options dictionary.
    return sd_bus_emit_signal(backend.bus, kPath, kInterface, verb == "activate" ? "Activated" : "Deactivated",
                              "osta{sv}", backend.bound_session.c_str(), id.c_str(), now_us() / 1000, 0);
  }
  // Here id holds the session handle and rest the shortcut ID. The handle is not checked against
  // the known sessions, so signals for closed or foreign ones can be sent.
  if (verb == "activate-in" || verb == "deactivate-in") {
    return sd_bus_emit_signal(backend.bus, kPath, kInterface, verb == "activate-in" ? "Activated" : "Deactivated",
                              "osta{sv}", id.c_str(), rest.c_str(), now_us() / 1000, 0);
  }
  if (verb == "answer-after") return backend.answer_after_ms = std::stoi(id), 0;
  if (verb == "answer") return backend.next_code = static_cast<std::uint32_t>(std::stoul(id)), 0;
  if (verb == "assign") return backend.assigned[id] = rest, 0;
  if (verb == "drop") return backend.dropped[id] = true, 0;
  if (verb == "end-next-session") return backend.end_next_session = true, 0;
  if (verb == "end-on-bind") return backend.end_on_bind = true, 0;
  if (verb == "end") {
    if (backend.bound_session.empty()) return -ENOENT;
    return sd_bus_emit_signal(backend.bus, backend.bound_session.c_str(), "org.freedesktop.impl.portal.Session",
                              "Closed", "");
  }
  return -EINVAL;
}

}  // namespace

int main() {
  int r = sd_bus_open_user(&backend.bus);
  // The object is exported before the name is requested, so whoever sees the name appear can
  // already call it. "ready" is printed only once both have succeeded.
  if (r >= 0) r = sd_bus_add_object_vtable(backend.bus, nullptr, kPath, kInterface, shortcuts_vtable, nullptr);
  if (r >= 0) r = sd_bus_request_name(backend.bus, kName, 0);
  if (r < 0) {
    std::fprintf(stderr, "portal-backend: %s\n", std::strerror(-r));
    return 1;
  }
  say({{"event", "ready"}});
  std::string pending;
  for (;;) {
    // Drains all queued work before polling. sd-bus may already have read messages into its own
    // queue, and poll on the descriptor would not wake for those.
    while ((r = sd_bus_process(backend.bus, nullptr)) > 0) {
    }
    if (r < 0) return 1;
    int timeout_ms = -1;
    if (backend.late_reply) {
      const auto left = backend.late_due - std::chrono::steady_clock::now();
      // Rounding up keeps the answer from leaving early: 0.4 ms left becomes a 1 ms wait, not 0.
      // An overdue time is clamped to 0, since a negative timeout would make poll wait forever.
      timeout_ms = std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      if (timeout_ms == 0) {
        r = sd_bus_send(nullptr, backend.late_reply, nullptr);
        // The unref returns null, which also frees the place for another delayed answer.
        backend.late_reply = sd_bus_message_unref(backend.late_reply);
        sd_bus_flush(backend.bus);
        say({{"event", r < 0 ? "failed" : "answered"}});
        continue;
      }
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                     {sd_bus_get_fd(backend.bus), static_cast<short>(sd_bus_get_events(backend.bus)), 0}};
    if (poll(fds, 2, timeout_ms) < 0) continue;
    // Bus activity needs no branch of its own: waking from poll is enough, as the top of the loop
    // processes it. POLLHUP is included so that a closed stdin reaches read, whose result of 0
    // ends the program.
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[512];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) return 0;
      pending.append(buffer, static_cast<std::size_t>(got));
      // A read may end in the middle of a line, so the unfinished tail stays in pending until its
      // newline arrives. The line is erased only after the body, which still needs it for the
      // failure report.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const int result = command(pending.substr(0, end));
        // Flushed before acknowledging, so that "done" is not printed while the command's signals
        // still sit in the send queue.
        sd_bus_flush(backend.bus);
        if (result < 0)
          say({{"event", "failed"}, {"command", pending.substr(0, end)}, {"error", std::strerror(-result)}});
        else
          say({{"event", "done"}});
      }
    }
  }
}
