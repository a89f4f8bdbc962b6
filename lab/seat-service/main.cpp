// talvane-lab: the local seat service. Serves the console to browsers on this machine and
// hands each seat its room passes for the lab room server.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "seat-service/http_server.h"
#include "seat-service/lab_settings.h"
#include "seat-service/seat_service.h"

namespace {

std::int64_t epoch_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Only a failed allocation or thread start throws here, and the runtime's report of it is the right end.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  const auto settings = talvane::lab::read_settings({argv + 1, argv + argc},
                                                    [](const char* name) -> const char* { return std::getenv(name); });
  if (!settings) {
    std::cerr << "talvane-lab: " << settings.error() << "\n";
    return 2;
  }
  const auto& key_file = settings.value().key_file;
  if (!key_file.empty()) {
    std::cerr << "talvane-lab: "
              << (settings.value().key_file_made ? "made the lab key pair in " : "lab key pair from ") << key_file
              << "\n";
  }
  const talvane::lab::SeatService service(settings.value(), epoch_seconds);

  const int port = settings.value().port;
  const auto listener = talvane::lab::Listener::open(port);
  if (!listener) {
    std::cerr << "talvane-lab: cannot listen on 127.0.0.1:" << port << ": " << listener.error() << "\n";
    return 1;
  }
  std::cerr << "talvane-lab: console at http://127.0.0.1:" << port << "/\n";

  std::mutex log_lock;
  const std::string failure = talvane::lab::serve(
      listener.value(), [&service](const talvane::lab::HttpRequest& request) { return service.handle(request); },
      [&log_lock](std::string_view line) {
        const std::lock_guard lock(log_lock);
        std::cerr << line << std::endl;
      });
  std::cerr << "talvane-lab: stopped serving: " << failure << "\n";
  return 1;
}
