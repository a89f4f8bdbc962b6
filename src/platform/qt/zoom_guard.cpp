/*
 * Swallows Ctrl+wheel events meant for the view or a widget inside it by returning true; other
 * events and receivers pass through untouched.
 */
#include "platform/qt/zoom_guard.h"

#include <QWheelEvent>

namespace talvane::platform::qt {

bool ZoomGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  if (!(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget && (widget == view_ || view_->isAncestorOf(widget));
}

}  // namespace talvane::platform::qt
