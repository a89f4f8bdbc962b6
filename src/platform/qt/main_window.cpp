/*
 * Builds the window around a single web page and keeps that page on the host's own origin.
 * Navigation requests go through acceptNavigationRequest, while the urlChanged handler catches
 * address changes that did not pass there. The constructor puts settings, permission answers, the
 * channel and the window's properties in place before it loads the document.
 */
#include "platform/qt/main_window.h"

#include <QApplication>
#include <QDesktopServices>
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

QUrl home_address(const WindowConfig& config) {
  // The slash is added here, so config.path comes without a leading one: "/a" would end up as the
  // path "//a".
  return QUrl(own_origin() + QLatin1Char('/') + QString::fromStdString(config.path));
}

}  // namespace

DocumentPage::DocumentPage(QWebEngineProfile* profile, const QUrl& home, QObject* parent)
    : QWebEnginePage(profile, parent) {
  // home is captured by value because the handler outlives the constructor's argument, which may
  // be a temporary.
  QObject::connect(this, &QWebEnginePage::urlChanged, this, [this, home](const QUrl& url) {
    // Writing to the clipboard (the invitation codes' Copy buttons) is the host's document's alone.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, is_own_origin(url));
    // about:blank is entered without a navigation request: back to the document.
    if (!url.isEmpty() && !is_own_origin(url)) load(home);
  });
}

bool DocumentPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_own_origin(url)) return true;
  const QString scheme = url.scheme();
  // A web link in the main frame opens outside and is still refused here, so the document stays
  // put. Subframe requests and other schemes, such as file, are refused without launching
  // anything.
  if (is_main_frame && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
    QDesktopServices::openUrl(url);
  }
  return false;
}

// view_ is declared first, so it exists when the page takes it as parent; the page in turn owns
// the channel. The profile has to outlive the window, as Qt requires of a page's profile.
MainWindow::MainWindow(const WindowConfig& config, QWebEngineProfile& profile, CommandHandler handler,
                       const QIcon& icon)
    : page_(new DocumentPage(&profile, home_address(config), &view_)),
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
  // The object is registered before the page loads, so the document finds it under this name when
  // its script connects.
  channel_->registerObject(QStringLiteral("talvane"), bridge_);
  page_->setWebChannel(channel_);
  view_.setPage(page_);
  qApp->installEventFilter(new ZoomGuard(&view_, &view_));

  view_.setObjectName(QString::fromStdString(config.label));
  view_.setWindowTitle(QString::fromStdString(config.title));
  view_.setWindowIcon(icon);
  view_.resize(config.width, config.height);
  view_.setMinimumSize(config.min_width, config.min_height);
  // Comes after setMinimumSize because it replaces both limits: with width 800 and min_width 600,
  // the window stays at 800.
  if (!config.resizable) view_.setFixedSize(config.width, config.height);
  if (!config.decorations) view_.setWindowFlag(Qt::FramelessWindowHint);
  page_->load(home_address(config));
  if (config.visible) view_.show();
  if (config.focused) {
    view_.activateWindow();
    view_.raise();
    view_.setFocus();
  }
}

}  // namespace talvane::platform::qt
