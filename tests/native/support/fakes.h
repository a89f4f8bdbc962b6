/*
 * Stands in for the event sink and the shortcut service, so host code can be tested without a
 * window or a keyboard. The sink keeps what it is given. The shortcut fake hands out an id for
 * each text it parses, files handlers under that text, and lets a test fire them through `report`.
 * Public flags and sets choose which steps fail.
 */
#pragma once
// Test doubles of the host's seams.
#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/shortcuts.h"

namespace talvane::fakes {

// Records every event; safe to emit into from other threads.
class RecordingSink : public platform::EventSink {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({std::string(event), payload});
    // With `failing` set the event is still recorded; the sender is merely told that it was not
    // delivered.
    return !failing;
  }
  // Returns a copy, so a test can walk it while other threads go on emitting.
  std::vector<std::pair<std::string, nlohmann::json>> taken() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::atomic<bool> failing = false;
};

// A shortcut service that keeps its chords by text, so tests can press them by name.
class FakeShortcuts : public platform::ShortcutService {
 public:
  std::optional<std::string> unregister_all() override {
    calls.push_back("unregister");
    // A failed call leaves the handlers in place, so the old chords can still be reported.
    if (unregister_fails) return "unregister broke";
    handlers.clear();
    return std::nullopt;
  }
  Result<platform::Shortcut> parse(std::string_view text) override {
    calls.push_back("parse " + std::string(text));
    if (unparseable.count(std::string(text)))
      return Result<platform::Shortcut>::fail("cannot read " + std::string(text));
    // Ids count from 1 and stay with their text: "F6" gets 1, "F7" gets 2, and "F6" parsed again
    // is 1 once more.
    auto [it, added] = ids.emplace(std::string(text), static_cast<std::uint32_t>(ids.size() + 1));
    return Result<platform::Shortcut>::ok(platform::Shortcut{0, it->second});
  }
  std::optional<std::string> register_shortcut(const platform::Shortcut& shortcut,
                                               platform::ShortcutHandler handler) override {
    const std::string text = text_of(shortcut);
    calls.push_back("register " + text);
    // Checked before storing, so a refused chord does not appear in `registered`.
    if (refused.count(text)) return "held by another program";
    handlers[text] = std::move(handler);
    return std::nullopt;
  }

  std::set<std::string> registered() const {
    std::set<std::string> out;
    for (const auto& [text, handler] : handlers) out.insert(text);
    return out;
  }
  // Reports as the platform would; false when the chord is not registered.
  bool report(const std::string& text, platform::ShortcutState state) {
    auto it = handlers.find(text);
    if (it == handlers.end()) return false;
    it->second(platform::Shortcut{0, ids.at(text)}, state);
    return true;
  }

  std::set<std::string> unparseable, refused;
  bool unregister_fails = false;
  std::vector<std::string> calls;

 private:
  std::string text_of(const platform::Shortcut& shortcut) const {
    // Searches by value, as the id travels in the `key` field. A shortcut that did not come from
    // `parse` gives "?".
    for (const auto& [text, id] : ids)
      if (id == shortcut.key) return text;
    return "?";
  }
  std::map<std::string, std::uint32_t> ids;
  std::map<std::string, platform::ShortcutHandler> handlers;
};

}  // namespace talvane::fakes
