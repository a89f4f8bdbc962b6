#include "platform/qt/software_drawing.h"

#include <QQuickWindow>
#include <QString>
#include <QtGlobal>

namespace talvane::platform::qt {
namespace {

QtMessageHandler next_handler = nullptr;

// Qt WebEngine still asks for a GL context and a GL surface, and says so when there is none;
// that is the state asked for, and the web view draws in software.
bool reports_missing_gl(const QString& text) {
  const QString message = text.trimmed();
  return message ==
             QLatin1String("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled") ||
         message == QLatin1String("No suitable graphics backend found");
}

void drop_missing_gl_reports(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && reports_missing_gl(message)) return;
  next_handler(type, context, message);
}

}  // namespace

void draw_in_software() {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Without this Qt's X11 plugin loads the system's GL driver all the same (under a virtual
  // display Mesa's, with LLVM).
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  next_handler = qInstallMessageHandler(drop_missing_gl_reports);
}

}  // namespace talvane::platform::qt
