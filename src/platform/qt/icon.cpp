/*
 * Reads the application icon from the Qt resources built into the program; the result is empty
 * when the resource cannot be opened.
 */
#include "platform/icon.h"

#include <QByteArray>
#include <QFile>

namespace talvane::platform {

std::vector<std::uint8_t> application_icon() {
  QFile file(QStringLiteral(":/talvane/icon.png"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

}  // namespace talvane::platform
