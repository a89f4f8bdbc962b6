/*
 * Carries calls from the page to the host's command handler and answers back as JSON text. A call
 * passes the origin check, then argument parsing, then goes to the deferred commands if set, and
 * to the plain handler when they decline it. A deferred call leaves a numbered promise in
 * waiting_, which a queued call to answer later fulfils on the bridge's thread.
 */
#include "platform/qt/bridge.h"

#include <QFile>
#include <QMetaObject>
#include <QPromise>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/call_limits.h"
#include "platform/bridge_script_values.h"
#include "platform/qt/origin.h"

namespace talvane::platform::qt {

namespace {

// With the replace handler, invalid UTF-8 in an answer becomes replacement characters; the default
// handler would throw.
QString to_text(const nlohmann::json& answer) {
  return QString::fromStdString(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString failure(const std::string& text) { return to_text({{"ok", false}, {"error", text}}); }

QString resource_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

namespace {

// The call's arguments, or the refusal of arguments too long to read or not JSON.
Result<nlohmann::json> parse_args(const std::string& command, const QString& args) {
  const std::string refused = "invalid args for command `" + shown_prefix(command) + "`: ";
  // The length is counted in UTF-16 units, before the text is converted or parsed.
  if (static_cast<std::size_t>(args.size()) > kLongestCallArguments) {
    return Result<nlohmann::json>::fail(refused + "the arguments are longer than " +
                                        std::to_string(kLongestCallArguments) + " characters");
  }
  // The arguments may carry the project secret; the host's heap clears every copy made here
  // when it is freed.
  auto parsed = nlohmann::json::parse(args.toStdString(), nullptr, false);
  // Parsing runs with exceptions off, so bad JSON shows up as a discarded value.
  if (parsed.is_discarded()) return Result<nlohmann::json>::fail(refused + "the arguments are not JSON");
  return Result<nlohmann::json>::ok(std::move(parsed));
}

QString answer_text(const Result<nlohmann::json>& answer) {
  if (!answer) return failure(answer.error());
  return to_text({{"ok", true}, {"value", answer.value()}});
}

}  // namespace

QString answer_call(const CommandHandler& handler, const QString& name, const QString& args) {
  const std::string command = name.toStdString();
  const auto parsed = parse_args(command, args);
  if (!parsed) return failure(parsed.error());
  return answer_text(handler(command, parsed.value()));
}

// A number with no waiting promise is ignored, so a second answer to the same call does nothing.
void Bridge::answer(std::uint64_t call, const QString& text) {
  auto it = waiting_.find(call);
  if (it == waiting_.end()) return;
  it->second.addResult(text);
  it->second.finish();
  waiting_.erase(it);
}

// Taking the lock makes a reply on another thread either finish posting first or find the pointer
// null.
Bridge::~Bridge() {
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->bridge = nullptr;
}

QVariant Bridge::invoke(const QString& name, const QString& args) {
  const std::string command = name.toStdString();
  if (!page_ || !is_own_origin(page_->url()))
    return failure("Command " + shown_prefix(command) + " not allowed by ACL");
  const auto parsed = parse_args(command, args);
  if (!parsed) return failure(parsed.error());
  if (deferred_) {
    // The answer is handed to this thread behind every host event emitted before it, so the
    // document hears those first. A bridge gone meanwhile drops it with the page.
    const std::uint64_t call = ++calls_;
    // The reply shares ownership of the mailbox instead of holding the bridge itself, so it may
    // run after the bridge is destroyed.
    Reply reply = [mailbox = mailbox_, call](const Result<nlohmann::json>& answer) {
      const QString text = answer_text(answer);
      std::lock_guard lock(mailbox->mutex);
      if (!mailbox->bridge) return;
      QMetaObject::invokeMethod(
          mailbox->bridge, [bridge = mailbox->bridge, call, text] { bridge->answer(call, text); },
          Qt::QueuedConnection);
    };
    // Storing the promise after the hand-over is in time even if the reply has already run: its
    // queued call waits for this thread's event loop, which runs after invoke returns.
    if (deferred_(command, parsed.value(), std::move(reply))) {
      auto& promise = waiting_[call];
      promise.start();
      return QVariant::fromValue(promise.future());
    }
  }
  return answer_text(handler_(command, parsed.value()));
}

void Bridge::deliver(const QString& event, const QString& payload) {
  if (page_ && is_own_origin(page_->url())) Q_EMIT hostEvent(event, payload);
}

QWebEngineScript bridge_script(const nlohmann::json& facts) {
  QString source = resource_text(QStringLiteral(":/talvane/bridge.js"));
  for (const auto& [placeholder, value] : bridge_script_values(own_origin().toStdString(), facts)) {
    source.replace(QString::fromUtf8(placeholder.data(), static_cast<qsizetype>(placeholder.size())),
                   QString::fromStdString(value));
  }
  // The channel library goes in last, so the placeholder replacements above never touch its text.
  source.replace(QStringLiteral("// @QWEBCHANNEL@"), resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
  QWebEngineScript script;
  script.setName(QStringLiteral("talvane-bridge"));
  script.setSourceCode(source);
  // The script runs before the document's own scripts, and in their world, so they can use what it
  // defines.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace talvane::platform::qt
