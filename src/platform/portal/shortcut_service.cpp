/*
 * Binds global shortcuts through the desktop portal over D-Bus and reports their presses and
 * releases. A registration opens a portal session, binds the whole set in it and waits on
 * answered_, while the watcher thread processes the bus and stores the portal's answer. Signal
 * handlers run on the watcher with mutex_ held, so they only change state and queue reports; the
 * watcher calls the shortcut handlers afterwards, under delivery_ alone. Raising generation_ voids
 * reports already queued, and raising withdrawals_ ends a registration that is still waiting.
 */
#include "platform/portal/shortcut_service.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/portal/trigger.h"

namespace talvane::platform::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::uint64_t kCallTimeout = 5'000'000;  // microseconds, for method calls answered at once
// A bind may wait on the desktop's confirmation dialog.
constexpr auto kAnswerTimeout = std::chrono::seconds(90);

// Owns one message reference. The pointer may still be null at scope end, which
// sd_bus_message_unref accepts, so early returns need no cleanup.
struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};
struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
};

// Prefers the text sent over the bus. Without one, the code is a negative errno, as sd-bus returns
// it, and is negated for strerror.
std::string describe(int code, const sd_bus_error& error) {
  if (sd_bus_error_is_set(&error) && error.message) return error.message;
  return std::strerror(-code);
}

// ":1.42" becomes "1_42", as the portal names its request objects.
std::string path_element(const char* unique_name) {
  std::string out(unique_name + (unique_name[0] == ':' ? 1 : 0));
  for (char& c : out)
    if (c == '.') c = '_';
  return out;
}

// The token becomes the last element of the request object's path, which is how request() knows
// where to listen before it calls.
int append_options(sd_bus_message* m, const std::string& token) {
  return sd_bus_message_append(m, "a{sv}", 1, "handle_token", "s", token.c_str());
}

// Reads a string held in a variant, whether the variant carries "s" or "o".
int read_text_variant(sd_bus_message* m, std::string& out) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  // A variant of another type is skipped whole, so reading goes on behind it and `out` keeps its
  // old value.
  if (!contents || (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0))
    return sd_bus_message_skip(m, "v");
  const char* text = nullptr;
  if ((r = sd_bus_message_read(m, "v", contents, &text)) < 0) return r;
  // Copied, because the pointer refers to memory of the message.
  out = text;
  return 0;
}

// The `shortcuts` result: a(sa{sv}), of which the id and its trigger_description count.
int read_bound_shortcuts(sd_bus_message* m, std::map<std::string, std::string>& triggers) {
  int r = sd_bus_message_enter_container(m, 'v', "a(sa{sv})");
  if (r <= 0) return r < 0 ? r : sd_bus_message_skip(m, "v");
  if ((r = sd_bus_message_enter_container(m, 'a', "(sa{sv})")) < 0) return r;
  // Entering gives 0 at the end of the array and a negative value on failure; the check after the
  // loop tells the two apart. Containers must be left innermost first.
  while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
    const char* id = nullptr;
    if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
    // Stays empty when the desktop sends no trigger_description; register_shortcuts then refuses
    // the shortcut as having no key.
    std::string trigger;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
      r = std::strcmp(key, "trigger_description") == 0 ? read_text_variant(m, trigger) : sd_bus_message_skip(m, "v");
      if (r < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    triggers[id] = trigger;
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  return sd_bus_message_exit_container(m);
}

// org.freedesktop.portal.Request.Response: (u code, a{sv} results).
int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& answer = *static_cast<ShortcutService::Answer*>(data);
  // Starts as a refusal, so an answer whose code cannot be read does not pass for success, which
  // is 0.
  std::uint32_t code = 2;
  int r = sd_bus_message_read(m, "u", &code);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) break;
    if (std::strcmp(key, "session_handle") == 0)
      r = read_text_variant(m, answer.session);
    else if (std::strcmp(key, "shortcuts") == 0)
      r = read_bound_shortcuts(m, answer.triggers);
    else
      r = sd_bus_message_skip(m, "v");
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  // A malformed answer counts as a refusal.
  answer.code = r < 0 ? 2 : code;
  // Set with mutex_ held, since the watcher holds it while processing the bus. The watcher
  // notifies answered_ afterwards, which wakes request().
  answer.done = true;
  return 0;
}

std::string refusal(std::uint32_t code) {
  if (code == 1) return "the desktop's shortcut dialog was cancelled";
  return "the desktop refused the shortcuts";
}

}  // namespace

// Adapts sd-bus's C callbacks to the service, which arrives as the user data given when the match
// was made. They run inside the watcher's sd_bus_process, so mutex_ is already held and must not
// be taken again.
struct ShortcutService::Signals {
  static ShortcutService& of(void* self) { return *static_cast<ShortcutService*>(self); }
  static int activated(sd_bus_message* m, void* self, sd_bus_error*) {
    of(self).on_shortcut(m, ShortcutState::Pressed);
    return 0;
  }
  static int deactivated(sd_bus_message* m, void* self, sd_bus_error*) {
    of(self).on_shortcut(m, ShortcutState::Released);
    return 0;
  }
  // The desktop ended the session: a held chord is let go, as nothing will release it now.
  static int session_closed(sd_bus_message*, void* self, sd_bus_error*) {
    of(self).end_session(true);
    return 0;
  }
  static int portal_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    of(self).on_portal_owner(m);
    return 0;
  }
};

// Gives nullptr when there is no user bus or no GlobalShortcuts interface, and the caller then
// falls back to key grabs. Reading the version property is the test for the interface. The
// constructor takes over the bus.
std::unique_ptr<ShortcutService> ShortcutService::open() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  sd_bus_set_method_call_timeout(bus, kCallTimeout);
  Error error;
  Message reply;
  const int r = sd_bus_get_property(bus, kPortal, kPortalPath, kShortcuts, "version", &error.e, &reply.m, "u");
  std::uint32_t version = 0;
  if (r < 0 || sd_bus_message_read(reply.m, "u", &version) < 0 || version < 1) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return std::unique_ptr<ShortcutService>(new ShortcutService(bus));
}

ShortcutService::ShortcutService(sd_bus* bus) : bus_(bus) {
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus_, &unique);
  sender_path_ = path_element(unique ? unique : "");
  // Both ends are non-blocking: wake_watcher must not hang on a full pipe, and the watcher's drain
  // loop ends when the pipe is empty.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    sd_bus_flush_close_unref(bus_);
    throw std::runtime_error("no pipe for the portal's watcher");
  }
  // Floating slots: they live as long as the bus.
  sd_bus_match_signal(bus_, nullptr, kPortal, kPortalPath, kShortcuts, "Activated", Signals::activated, this);
  sd_bus_match_signal(bus_, nullptr, kPortal, kPortalPath, kShortcuts, "Deactivated", Signals::deactivated, this);
  sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameOwnerChanged", Signals::portal_owner, this);
  // Started last: the watcher uses the bus and the pipe at once, and up to here the bus needs no
  // lock because no other thread knows it.
  watcher_ = std::thread([this] { watch(); });
}

ShortcutService::~ShortcutService() {
  // The flag is set before the wake-up, so the woken watcher sees it. The bus and the pipe may go
  // only after the join, as the watcher uses both until then.
  stopping_ = true;
  wake_watcher();
  watcher_.join();
  {
    std::lock_guard lock(mutex_);
    close_session();
  }
  sd_bus_flush_close_unref(bus_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

Result<Shortcut> ShortcutService::parse(std::string_view text) { return parse_chord(text); }

// Gives "talvane_1", "talvane_2" and so on, so requests of one connection have different paths.
// Called with mutex_ held, which guards the counter.
std::string ShortcutService::next_token() { return "talvane_" + std::to_string(++tokens_); }

std::optional<std::string> ShortcutService::unregister_all() {
  {
    std::lock_guard lock(mutex_);
    close_session();
    // A registration waiting on the desktop's dialog gives up: its set is no longer wanted.
    ++withdrawals_;
  }
  // Notified after mutex_ is released, so the waiting registration can take it at once and see the
  // changed count.
  answered_.notify_all();
  // Waits out a report already on its way, so none of the old set follows this answer.
  std::lock_guard delivering(delivery_);
  return std::nullopt;
}

void ShortcutService::close_session() {
  // The caller holds mutex_. Without a session, or with the connection lost, there is nothing to
  // call and just the local state is reset.
  if (!session_.empty() && !lost_) {
    Error error;
    // A session the portal no longer knows binds nothing either, so a failed close loses nothing.
    sd_bus_call_method(bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", &error.e, nullptr,
                       "");
  }
  // No releases are queued: the new generation set next would drop them anyway.
  end_session(false);
  // Reports of the closed set still on their way are dropped.
  ++generation_;
}

// Forgets the session and its bindings without a call to the portal. With release_held, each chord
// still down gets a Released report under the current generation, so a Pressed queued earlier is
// still delivered before it.
void ShortcutService::end_session(bool release_held) {
  for (auto& [id, bound] : bound_)
    if (release_held && bound.held)
      reports_.push_back({bound.handler, bound.shortcut, ShortcutState::Released, generation_.load()});
  bound_.clear();
  session_.clear();
  // Unref drops the match on the session's Closed signal and returns null, which resets the
  // member.
  session_closed_ = sd_bus_slot_unref(session_closed_);
}

// Calls a portal method and waits for its Response signal. nullopt means that an answer came, even
// a refusal, so the caller must still check answer.code. `lock` must hold mutex_ on entry; the
// wait releases it, so session state may have changed on return.
std::optional<std::string> ShortcutService::request(const std::string& method, const std::string& token,
                                                    const std::function<int(sd_bus_message*)>& append, Answer& answer,
                                                    std::unique_lock<std::mutex>& lock, std::uint64_t withdrawals) {
  if (lost_) return "the session bus connection was lost";
  // Subscribed before the call, so an answer that comes at once is not missed.
  const std::string expected = std::string(kPortalPath) + "/request/" + sender_path_ + "/" + token;
  // For sender ":1.42" and token "talvane_1" the expected path ends in "/request/1_42/talvane_1".
  // The slot is kept, not floating, because on_response writes into the caller's `answer` and must
  // be detached before that goes away.
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_match_signal(bus_, &slot, kPortal, expected.c_str(), "org.freedesktop.portal.Request", "Response",
                              on_response, &answer);
  if (r < 0) return "cannot watch the portal's answer: " + std::string(std::strerror(-r));

  Message call, reply;
  Error error;
  r = sd_bus_message_new_method_call(bus_, &call.m, kPortal, kPortalPath, kShortcuts, method.c_str());
  if (r >= 0) r = append(call.m);
  if (r >= 0) r = sd_bus_call(bus_, call.m, kCallTimeout, &error.e, &reply.m);
  if (r < 0) {
    sd_bus_slot_unref(slot);
    return describe(r, error.e);
  }
  const char* handle = nullptr;
  if (sd_bus_message_read(reply.m, "o", &handle) >= 0 && expected != handle) {
    // A portal that names its requests otherwise: follow the handle it gave.
    sd_bus_slot_unref(slot);
    slot = nullptr;
    sd_bus_match_signal(bus_, &slot, kPortal, handle, "org.freedesktop.portal.Request", "Response", on_response,
                        &answer);
  }
  // Signals read during the call wait in the bus's queue: the watcher must look now.
  wake_watcher();
  // The wait gives up mutex_, without which the watcher could not process the answer.
  // `withdrawals` is the count from the start of the registration, so a withdrawal made before
  // this wait ends it too.
  const bool answered =
      answered_.wait_for(lock, kAnswerTimeout, [&] { return answer.done || lost_ || withdrawals_ != withdrawals; });
  sd_bus_slot_unref(slot);
  if (!answer.done && withdrawals_ != withdrawals) return "the shortcuts were withdrawn";
  // `answered` is false only on a timeout; if it is true with no answer and no withdrawal, the
  // connection was lost.
  if (!answer.done) return answered ? "the session bus connection was lost" : "the desktop did not answer in time";
  return std::nullopt;
}

std::optional<std::string> ShortcutService::create_session(std::unique_lock<std::mutex>& lock,
                                                           std::uint64_t withdrawals) {
  // One token names the request object, the other the session.
  const std::string token = next_token();
  const std::string session_token = next_token();
  Answer answer;
  auto failure = request(
      "CreateSession", token,
      [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "a{sv}", 2, "handle_token", "s", token.c_str(), "session_handle_token", "s",
                                     session_token.c_str());
      },
      answer, lock, withdrawals);
  if (failure) return "the desktop did not open a shortcut session: " + *failure;
  // A success code without a session handle counts as failure, since nothing could be bound to it.
  if (answer.code != 0 || answer.session.empty()) return "the desktop did not open a shortcut session";
  session_ = answer.session;
  // Kept in session_closed_, so end_session can drop the match together with the session.
  sd_bus_match_signal(bus_, &session_closed_, kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Closed",
                      Signals::session_closed, this);
  return std::nullopt;
}

std::optional<std::string> ShortcutService::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  // The trigger text serves as both id and description. This goes through register_shortcuts, so
  // it replaces whatever set was bound before.
  const std::string trigger = trigger_of(shortcut);
  auto failure = register_shortcuts({{trigger, trigger, shortcut, std::move(handler)}});
  if (failure) return failure->text;
  return std::nullopt;
}

std::optional<RegisterFailure> ShortcutService::register_shortcuts(std::vector<ShortcutRequest> requests) {
  std::unique_lock lock(mutex_);
  // Read once for both requests: an unregister_all during either of them withdraws the whole
  // registration.
  const std::uint64_t withdrawals = withdrawals_;
  // The portal binds a session's set in one call, so a new set takes a new session.
  close_session();
  if (auto failure = create_session(lock, withdrawals)) return RegisterFailure{0, *failure, true};

  const std::string token = next_token();
  Answer answer;
  auto failure = request(
      "BindShortcuts", token,
      [&](sd_bus_message* m) {
        // The order of the arguments is fixed by the method: session, array of shortcuts, a
        // string, options. `r` keeps the first failure, the later steps are then skipped, and
        // request() returns without sending.
        int r = sd_bus_message_append(m, "o", session_.c_str());
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
        for (const ShortcutRequest& shortcut : requests) {
          if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa{sv}");
          if (r >= 0)
            r = sd_bus_message_append(m, "sa{sv}", shortcut.id.c_str(), 2, "description", "s",
                                      shortcut.description.c_str(), "preferred_trigger", "s",
                                      trigger_of(shortcut.shortcut).c_str());
          if (r >= 0) r = sd_bus_message_close_container(m);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_append(m, "s", "");
        if (r >= 0) r = append_options(m, token);
        return r;
      },
      answer, lock, withdrawals);

  // The desktop may bind part of the set, or other keys than asked: the user would then talk on
  // keys the console does not show, so any difference refuses the whole set.
  std::optional<RegisterFailure> refused;
  // Failures of the whole set carry index 0. The session is checked as well, because it can be
  // closed while request() waits without the lock, even if the bind itself was answered with
  // success.
  if (failure)
    refused = RegisterFailure{0, *failure, true};
  else if (answer.code != 0)
    refused = RegisterFailure{0, refusal(answer.code), true};
  else if (session_.empty())
    refused = RegisterFailure{0, "the desktop closed the shortcut session", true};
  for (std::size_t index = 0; !refused && index < requests.size(); ++index) {
    const ShortcutRequest& shortcut = requests[index];
    // Later failures carry the index of the first request that was not bound as asked.
    auto it = answer.triggers.find(shortcut.id);
    if (it == answer.triggers.end()) {
      refused = RegisterFailure{index, "the desktop did not bind it"};
    } else if (it->second.empty()) {
      refused = RegisterFailure{index, "the desktop assigned no key to it"};
    } else if (auto chord = chord_of_description(it->second); chord && !chord->same_chord(shortcut.shortcut)) {
      // A description in words this reader does not know (a translated one) cannot be compared.
      refused = RegisterFailure{index, "the desktop assigned " + it->second + " instead"};
    }
  }
  if (refused) {
    // Undoes whatever part of the set the desktop did bind.
    close_session();
    return refused;
  }
  // Filled only after every check has passed. Until then on_shortcut finds no id, so a key pressed
  // during the registration reports nothing.
  for (ShortcutRequest& shortcut : requests) bound_[shortcut.id] = {shortcut.shortcut, std::move(shortcut.handler)};
  return std::nullopt;
}

void ShortcutService::on_shortcut(sd_bus_message* m, ShortcutState state) {
  const char* session = nullptr;
  const char* id = nullptr;
  std::uint64_t timestamp = 0;
  if (sd_bus_message_read(m, "ost", &session, &id, &timestamp) < 0) return;
  // Signals of other sessions, such as one just closed, are ignored.
  if (session_ != session) return;
  auto it = bound_.find(id);
  if (it == bound_.end()) return;
  Bound& bound = it->second;
  // One press per hold and one release per press, whatever the desktop repeats.
  const bool pressed = state == ShortcutState::Pressed;
  // Activated, Activated, Deactivated gives one Pressed and one Released; a Deactivated with no
  // press before it gives nothing.
  if (bound.held == pressed) return;
  bound.held = pressed;
  // Queued rather than called, because mutex_ is held here; the generation lets deliver drop the
  // report if the set is closed first.
  reports_.push_back({bound.handler, bound.shortcut, state, generation_.load()});
}

void ShortcutService::on_portal_owner(sd_bus_message* m) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  // An old owner means that a running portal lost the name; with none, it has merely started. The
  // bindings are dropped and not made again here: that takes a new registration.
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return;
  // The portal went away with its sessions.
  if (std::strcmp(name, kPortal) == 0 && *old_owner && !session_.empty()) end_session(true);
}

void ShortcutService::wake_watcher() {
  // The value does not matter: the watcher discards what it reads.
  const char byte = 0;
  // A full pipe already wakes the watcher, so a failed write loses nothing.
  [[maybe_unused]] auto written = write(wake_pipe_[1], &byte, 1);
}

void ShortcutService::watch() {
  std::vector<Report> reports;
  while (!stopping_) {
    // poll ignores an entry with descriptor -1, so once the bus is lost the watcher waits on the
    // pipe alone.
    pollfd fds[2] = {{-1, 0, 0}, {wake_pipe_[0], POLLIN, 0}};
    int timeout_ms = -1;
    {
      std::lock_guard lock(mutex_);
      if (!lost_) {
        int r;
        // Each call handles at most a step of work and returns above 0 while there may be more, so
        // it is repeated until the queue is empty. The signal handlers run in here.
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) {
          // Set before the notification below, so a waiting request() stops; held chords are
          // released because no signal can arrive for them any more.
          lost_ = true;
          end_session(true);
        }
      }
      // Takes the queue under the lock so that deliver can run without it. deliver leaves
      // `reports` empty, so the swap also empties reports_.
      reports.swap(reports_);
      answered_.notify_all();
      if (!lost_) {
        fds[0] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
        std::uint64_t until = 0;
        // The bus gives an absolute time in microseconds on the monotonic clock, or UINT64_MAX for
        // none. Adding 999 rounds up: 1500 microseconds left become 2 ms, as 1 ms would wake too
        // early. A time already past gives 0.
        if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
          timespec now{};
          clock_gettime(CLOCK_MONOTONIC, &now);
          const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
          timeout_ms = until > now_us ? static_cast<int>((until - now_us + 999) / 1000) : 0;
        }
      }
    }
    deliver(reports);

    // On an error such as an interrupting signal, revents cannot be relied on, so the round starts
    // again.
    if (poll(fds, 2, timeout_ms) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      // Reads until the pipe is empty; bytes left behind would make the next poll return at once.
      while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

// Runs the handlers without mutex_, so a slow one does not hold up a registration. delivery_ is
// held throughout, which lets unregister_all wait for a handler in progress.
void ShortcutService::deliver(std::vector<Report>& reports) {
  std::lock_guard delivering(delivery_);
  // The generation is compared before each handler: if the set is closed partway through, going
  // from 3 to 4, the remaining reports marked 3 are dropped.
  for (const Report& report : reports)
    if (report.generation == generation_.load()) report.handler(report.shortcut, report.state);
  reports.clear();
}

}  // namespace talvane::platform::portal
