#include "platform/qt/bridge.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include "platform/qt/origin.h"

namespace talvane::platform::qt {

namespace {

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

QString answer_call(const CommandHandler& handler, const QString& name, const QString& args) {
  const std::string command = name.toStdString();
  // The arguments may carry the project secret; the host's heap clears every copy made here
  // when it is freed.
  const auto parsed = nlohmann::json::parse(args.toStdString(), nullptr, false);
  if (parsed.is_discarded()) return failure("invalid args for command `" + command + "`: the arguments are not JSON");
  const auto answer = handler(command, parsed);
  if (!answer) return failure(answer.error());
  return to_text({{"ok", true}, {"value", answer.value()}});
}

QString Bridge::invoke(const QString& name, const QString& args) {
  if (!page_ || !is_own_origin(page_->url())) return failure("Command " + name.toStdString() + " not allowed by ACL");
  return answer_call(handler_, name, args);
}

void Bridge::deliver(const QString& event, const QString& payload) {
  if (page_ && is_own_origin(page_->url())) Q_EMIT hostEvent(event, payload);
}

QWebEngineScript bridge_script() {
  QString source = resource_text(QStringLiteral(":/talvane/bridge.js"));
  source.replace(QStringLiteral("@ORIGIN@"), own_origin());
  source.replace(QStringLiteral("@QWEBCHANNEL@"), resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
  QWebEngineScript script;
  script.setName(QStringLiteral("talvane-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace talvane::platform::qt
