#pragma once
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::platform::qt {

// Registers the host's scheme; must run before the application object exists.
void register_document_scheme();

// Answers every request of the host's origin from the asset table, as HTML.
class DocumentScheme : public QWebEngineUrlSchemeHandler {
 public:
  using Assets = std::function<std::optional<std::string>(std::string_view path)>;
  explicit DocumentScheme(Assets assets, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), assets_(std::move(assets)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  Assets assets_;
};

}  // namespace talvane::platform::qt
