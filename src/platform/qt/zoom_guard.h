#pragma once
#include <QObject>
#include <QWidget>

namespace talvane::platform::qt {

// Keeps the web view at its own zoom: Ctrl+wheel would otherwise zoom the page.
// Installed on the application, since the view's input widget is replaced on navigation.
class ZoomGuard : public QObject {
 public:
  ZoomGuard(QWidget* view, QObject* parent) : QObject(parent), view_(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* view_;
};

}  // namespace talvane::platform::qt
