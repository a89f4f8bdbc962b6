#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/window_shell.h"

namespace talvane::platform::qt {

// The host end of the invoke bridge, published to the page over its web channel.
// Only the host's own document may call; events reach only that document.
class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(QWebEnginePage* page, CommandHandler handler, QObject* parent = nullptr)
      : QObject(parent), page_(page), handler_(std::move(handler)) {
    mailbox_->bridge = this;
  }
  ~Bridge() override;

  // Calls taken for later are offered here first.
  void defer_with(DeferredCommands deferred) { deferred_ = std::move(deferred); }

  // Answers as answer_call does (a text), or later for a call the deferred commands took (a
  // future, whose answer the web channel sends when it comes); a page of another origin is refused.
  Q_INVOKABLE QVariant invoke(const QString& name, const QString& args);

  // Hands a host event to the document's listeners; GUI thread only.
  void deliver(const QString& event, const QString& payload);

 Q_SIGNALS:
  void hostEvent(const QString& event, const QString& payload);

 private:
  QPointer<QWebEnginePage> page_;
  CommandHandler handler_;
  // Hands the answer of a call taken for later to the web channel.
  void answer(std::uint64_t call, const QString& text);

  DeferredCommands deferred_;
  std::uint64_t calls_ = 0;
  std::map<std::uint64_t, QPromise<QString>> waiting_;  // calls taken for later, by number
  // Where replies from other threads are handed; cleared when the bridge goes.
  struct Mailbox {
    std::mutex mutex;
    Bridge* bridge = nullptr;
  };
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

// Answers one call from its argument text as the web channel hands it over: parses it, runs the
// command and answers {"ok":true,"value":...} or {"ok":false,"error":"..."} as JSON text.
QString answer_call(const CommandHandler& handler, const QString& name, const QString& args);

// The script that defines window.__TALVANE__ in pages of the host's own origin, with the facts
// (a JSON object) it carries.
QWebEngineScript bridge_script(const nlohmann::json& facts);

}  // namespace talvane::platform::qt
