#pragma once
#include <QIcon>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/qt/bridge.h"
#include "platform/window_shell.h"

namespace talvane::platform::qt {

// The window's page: it shows the host's own document and nothing else. Links to the web open
// in the user's browser.
class DocumentPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // home: the document's address, which the page goes back to when it is left some other way.
  DocumentPage(QWebEngineProfile* profile, const QUrl& home, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

// Window "main": a web view on the embedded document with the invoke bridge.
class MainWindow {
 public:
  MainWindow(const WindowConfig& config, QWebEngineProfile& profile, CommandHandler handler, const QIcon& icon);
  Bridge& bridge() { return *bridge_; }

 private:
  QWebEngineView view_;
  DocumentPage* page_;
  QWebChannel* channel_;
  Bridge* bridge_;
};

}  // namespace talvane::platform::qt
