#include "platform/qt/main_window.h"

#include <QApplication>
#include <QWebEngineSettings>

#include "platform/qt/origin.h"
#include "platform/qt/zoom_guard.h"

namespace talvane::platform::qt {

namespace {

// The microphone, for the host's own document only.
void answer_permission(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature) {
  const bool granted = feature == QWebEnginePage::MediaAudioCapture && is_own_origin(origin);
  page->setFeaturePermission(
      origin, feature, granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, QWebEngineProfile& profile, CommandHandler handler,
                       const QIcon& icon)
    : page_(new QWebEnginePage(&profile, &view_)),
      channel_(new QWebChannel(page_)),
      bridge_(new Bridge(page_, std::move(handler), channel_)) {
  auto* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                   [page = page_](const QUrl& origin, QWebEnginePage::Feature feature) {
                     answer_permission(page, origin, feature);
                   });
  channel_->registerObject(QStringLiteral("talvane"), bridge_);
  page_->setWebChannel(channel_);
  view_.setPage(page_);
  qApp->installEventFilter(new ZoomGuard(&view_, &view_));

  view_.setObjectName(QString::fromStdString(config.label));
  view_.setWindowTitle(QString::fromStdString(config.title));
  view_.setWindowIcon(icon);
  view_.resize(config.width, config.height);
  view_.setMinimumSize(config.min_width, config.min_height);
  if (!config.resizable) view_.setFixedSize(config.width, config.height);
  if (!config.decorations) view_.setWindowFlag(Qt::FramelessWindowHint);
  page_->load(QUrl(own_origin() + QLatin1Char('/') + QString::fromStdString(config.path)));
  if (config.visible) view_.show();
  if (config.focused) {
    view_.activateWindow();
    view_.raise();
    view_.setFocus();
  }
}

}  // namespace talvane::platform::qt
