#pragma once
#include <QString>
#include <QUrl>

namespace talvane::platform::qt {

// The host's private origin: a standard scheme registered as secure, so the document runs
// in a secure context.
inline const QByteArray kScheme = QByteArrayLiteral("talvane");
inline const QString kHost = QStringLiteral("app");

inline QString own_origin() { return QString::fromLatin1(kScheme) + QStringLiteral("://") + kHost; }

inline bool is_own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == kHost && url.port() == -1;
}

}  // namespace talvane::platform::qt
