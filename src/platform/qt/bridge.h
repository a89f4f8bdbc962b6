#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "platform/window_shell.h"

namespace talvane::platform::qt {

// The host end of the invoke bridge, published to the page over its web channel.
// Only the host's own document may call; events reach only that document.
class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(QWebEnginePage* page, CommandHandler handler, QObject* parent = nullptr)
      : QObject(parent), page_(page), handler_(std::move(handler)) {}

  // Answers as answer_call does; a page of another origin is refused.
  Q_INVOKABLE QString invoke(const QString& name, const QString& args);

  // Hands a host event to the document's listeners; GUI thread only.
  void deliver(const QString& event, const QString& payload);

 Q_SIGNALS:
  void hostEvent(const QString& event, const QString& payload);

 private:
  QPointer<QWebEnginePage> page_;
  CommandHandler handler_;
};

// Answers one call from its argument text as the web channel hands it over: parses it, runs the
// command and answers {"ok":true,"value":...} or {"ok":false,"error":"..."} as JSON text.
QString answer_call(const CommandHandler& handler, const QString& name, const QString& args);

// The script that defines window.__TALVANE__ in pages of the host's own origin.
QWebEngineScript bridge_script();

}  // namespace talvane::platform::qt
