#include "platform/window_shell.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QStandardPaths>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/qt/bridge.h"
#include "platform/qt/document_scheme.h"
#include "platform/qt/event_sink.h"
#include "platform/qt/main_window.h"
#include "platform/qt/origin.h"
#include "platform/qt/software_drawing.h"

namespace talvane::platform {

namespace qt {

namespace {

// Qt's xcb plugin aborts when it cannot reach the X server, so ask first.
std::optional<std::string> unreachable_display() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error) return "cannot connect to the X display (xcb error " + std::to_string(error) + ")";
  return std::nullopt;
}

// Chromium refuses to start as root with its sandbox on; everywhere else the sandbox stays.
bool sandbox_refuses_to_start() { return geteuid() == 0; }

// The web view's fixed switches. Quiet logging keeps Chromium's own lines (GPU set-up under a
// virtual display, for one) off standard error.
std::vector<std::string> web_engine_switches() {
  std::vector<std::string> switches = {
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      // Hidden pages otherwise get one timer wake-up a minute after five minutes.
      "--disable-features=IntensiveWakeUpThrottling",
      "--log-level=3",
  };
  if (sandbox_refuses_to_start()) switches.emplace_back("--no-sandbox");
  return switches;
}

// Qt WebEngine takes Chromium's switches from QTWEBENGINE_CHROMIUM_FLAGS when it is set and
// from the arguments after "--webEngineArgs" otherwise, never both: so when the environment
// gives switches, the host's own go after them there.
std::vector<std::string> application_arguments() {
  const auto switches = web_engine_switches();
  // The window is an X client, also on a Wayland desktop (through XWayland): Qt would otherwise
  // pick its Wayland plugin there, and the window would leave the X display this shell checks
  // and the X11 talk keys and side buttons work with.
  std::vector<std::string> arguments = {"talvane", "-platform", "xcb"};
  if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
    std::string flags = given;
    for (const auto& item : switches) flags += " " + item;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    return arguments;
  }
  arguments.emplace_back("--webEngineArgs");
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  return arguments;
}

QtMessageHandler unguarded_handler = nullptr;

// Qt WebEngine ends the process with qFatal when the web view cannot be set up (its helper
// process cannot be found, for one): while the window is set up that is a start-up failure.
void setup_failure_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (unguarded_handler) unguarded_handler(type, context, message);
    return;
  }
  std::fprintf(stderr, "Talvane desktop could not create window main: %s\n", qPrintable(message));
  std::fflush(stderr);
  std::_Exit(kStartupFailureExit);
}

// Qt's X11 plugin warns and then calls exit(1) from the GUI thread when the X server goes;
// exit's static destructors then race with the web engine's threads, which still run, and
// crash now and then. The window is gone with the display and the host keeps nothing to save,
// so this is an end like closing the window: at once, with its code.
void running_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("The X11 connection broke"))) std::_Exit(0);
  if (unguarded_handler) unguarded_handler(type, context, message);
}

// Turns a fatal message into the start-up failure report from construction until release.
class SetupGuard {
 public:
  SetupGuard() { unguarded_handler = qInstallMessageHandler(setup_failure_handler); }
  ~SetupGuard() { release(); }
  void release() {
    if (released_) return;
    qInstallMessageHandler(running_handler);
    released_ = true;
  }

 private:
  bool released_ = false;
};

QString data_folder(QStandardPaths::StandardLocation base, const std::string& identifier) {
  return QStandardPaths::writableLocation(base) + QLatin1Char('/') + QString::fromStdString(identifier);
}

class QtWindowShell : public WindowShell {
 public:
  std::shared_ptr<EventSink> events() override { return sink_; }
  void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  void set_deferred_commands(DeferredCommands deferred) override { deferred_ = std::move(deferred); }
  void set_setup(SetupStep setup) override { setup_ = std::move(setup); }
  void set_host_facts(nlohmann::json facts) override { facts_ = std::move(facts); }
  std::optional<std::string> run(const AppContext& context) override;
  void close() override;

 private:
  // Posts the end of the loop once both a close was asked for and the loop exists; with
  // close_mutex_ held.
  void quit_if_closing();

  std::mutex close_mutex_;
  QCoreApplication* app_ = nullptr;
  bool closing_ = false;
  std::shared_ptr<QtEventSink> sink_ = std::make_shared<QtEventSink>();
  CommandHandler handler_;
  DeferredCommands deferred_;
  SetupStep setup_;
  nlohmann::json facts_ = nlohmann::json::object();
};

std::optional<std::string> QtWindowShell::run(const AppContext& context) {
  if (auto reason = unreachable_display()) return "Talvane desktop could not start: " + *reason;

  register_document_scheme();
  // One window of a mostly still console needs no GPU: drawn in software, the host keeps no GL
  // driver and its heap resident (about half of its idle memory under a virtual display).
  draw_in_software();
  auto arguments = application_arguments();
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  QApplication app(argc, argv.data());
  // Qt WebEngine's start-up summary is a debug message; the host stays silent.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false"));
  QApplication::setApplicationName(QString::fromStdString(context.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(context.identity.version));
  QPixmap icon_image;
  icon_image.loadFromData(context.icon_png.data(), static_cast<uint>(context.icon_png.size()), "PNG");
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 256}) {
    icon.addPixmap(icon_image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  QApplication::setWindowIcon(icon);

  SetupGuard guard;
  const auto& identifier = context.identity.identifier;
  QWebEngineProfile profile(QString::fromStdString(identifier));
  profile.setPersistentStoragePath(data_folder(QStandardPaths::GenericDataLocation, identifier));
  profile.setCachePath(data_folder(QStandardPaths::GenericCacheLocation, identifier));
  DocumentScheme scheme(context.asset);
  profile.installUrlSchemeHandler(kScheme, &scheme);
  profile.scripts()->insert(bridge_script(facts_));

  std::unique_ptr<MainWindow> window;
  std::optional<std::string> failure;
  QTimer::singleShot(0, &app, [&] {
    try {
      window = std::make_unique<MainWindow>(context.window, profile, handler_, icon);
      window->bridge().defer_with(deferred_);
      sink_->attach(&window->bridge());
      setup_();
      guard.release();
    } catch (const std::exception& error) {
      failure = std::string("Talvane start-up failed: ") + error.what();
      QCoreApplication::quit();
    }
  });
  {
    std::lock_guard lock(close_mutex_);
    app_ = &app;
    quit_if_closing();
  }
  QApplication::exec();
  {
    std::lock_guard lock(close_mutex_);
    app_ = nullptr;
  }
  sink_->detach();
  window.reset();
  return failure;
}

void QtWindowShell::close() {
  std::lock_guard lock(close_mutex_);
  closing_ = true;
  quit_if_closing();
}

void QtWindowShell::quit_if_closing() {
  if (closing_ && app_)
    QMetaObject::invokeMethod(
        app_, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace

}  // namespace qt

std::unique_ptr<WindowShell> make_window_shell() { return std::make_unique<qt::QtWindowShell>(); }

}  // namespace talvane::platform
