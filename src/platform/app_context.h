#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::platform {

// The one window, as the configuration record describes it. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string path;  // of the document inside the host's own origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the name of the web view's data folder
};

// Everything the window shell runs with, fixed in the executable.
struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  // The asset answering a requested path; nullopt when it cannot be produced.
  std::function<std::optional<std::string>(std::string_view path)> asset;
  std::vector<std::uint8_t> icon_png;
};

}  // namespace talvane::platform
