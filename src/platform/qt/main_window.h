#pragma once
#include <QIcon>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/qt/bridge.h"
#include "platform/window_shell.h"

namespace talvane::platform::qt {

// Window "main": a web view on the embedded document with the invoke bridge.
class MainWindow {
 public:
  MainWindow(const WindowConfig& config, QWebEngineProfile& profile, CommandHandler handler, const QIcon& icon);
  Bridge& bridge() { return *bridge_; }

 private:
  QWebEngineView view_;
  QWebEnginePage* page_;
  QWebChannel* channel_;
  Bridge* bridge_;
};

}  // namespace talvane::platform::qt
