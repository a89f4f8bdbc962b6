/*
 * Gives the web engine a scheme of its own and answers the requests made to it: a request is
 * checked against the host's origin, its path is looked up through the assets callback, and the
 * job is replied to or failed.
 */
#include "platform/qt/document_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/qt/origin.h"

namespace talvane::platform::qt {

void register_document_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void DocumentScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  if (!is_own_origin(job->requestUrl())) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  auto asset = assets_(job->requestUrl().path().toStdString());
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The job is the buffer's parent, so the body stays alive while the engine reads it and goes
  // away with the job.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(*asset));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArrayLiteral("text/html"), body);
}

}  // namespace talvane::platform::qt
