#include "platform/qt/event_sink.h"

#include <QMetaObject>
#include <nlohmann/json.hpp>

namespace talvane::platform::qt {

bool QtEventSink::emit(std::string_view event, const nlohmann::json& payload) {
  const QString name = QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size()));
  const QString text = QString::fromStdString(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::lock_guard lock(mutex_);
  if (!bridge_) return false;
  // Posted events die with their context object, so a late event is dropped, never run.
  Bridge* bridge = bridge_;
  return QMetaObject::invokeMethod(
      bridge, [bridge, name, text] { bridge->deliver(name, text); }, Qt::QueuedConnection);
}

void QtEventSink::attach(Bridge* bridge) {
  std::lock_guard lock(mutex_);
  bridge_ = bridge;
}

void QtEventSink::detach() {
  std::lock_guard lock(mutex_);
  bridge_ = nullptr;
}

}  // namespace talvane::platform::qt
