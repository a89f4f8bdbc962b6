// talvane-lab: the local seat service. Serves the console to browsers on this machine and
// hands each seat its room passes for the lab room server.
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "seat-service/lab_settings.h"
#include "seat-service/seat_service.h"

namespace {

std::int64_t epoch_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

talvane::lab::HttpRequest to_request(const httplib::Request& req) {
  return {req.method, req.path, [&req](std::string_view name) -> std::optional<std::string> {
            const std::string key(name);
            if (!req.has_header(key)) return std::nullopt;
            return req.get_header_value(key);
          }};
}

void answer(const talvane::lab::SeatService& service, const httplib::Request& req, httplib::Response& res) {
  auto response = std::make_shared<talvane::lab::HttpResponse>(service.handle(to_request(req)));
  res.status = response->status;
  for (const auto& [name, value] : response->headers) res.set_header(name, value);
  // A provider with a known length is sent as it is: httplib would compress a plain body
  // again, and the document is already brotli-compressed.
  res.set_content_provider(response->body.size(), response->content_type,
                           [response](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(response->body.data() + offset, length);
                           });
}

}  // namespace

int main(int argc, char** argv) {
  const auto settings = talvane::lab::read_settings({argv + 1, argv + argc},
                                                    [](const char* name) -> const char* { return std::getenv(name); });
  if (!settings) {
    std::cerr << "talvane-lab: " << settings.error() << "\n";
    return 2;
  }
  const talvane::lab::SeatService service(settings.value(), epoch_seconds);

  httplib::Server server;
  const auto handler = [&service](const httplib::Request& req, httplib::Response& res) { answer(service, req, res); };
  // Every method goes through the service so that refusals (preflights included) read the same.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  std::mutex log_lock;
  server.set_logger([&log_lock](const httplib::Request& req, const httplib::Response& res) {
    const std::lock_guard lock(log_lock);
    std::cerr << req.method << " " << req.path << " " << res.status << std::endl;
  });

  const int port = settings.value().port;
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::cerr << "talvane-lab: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cerr << "talvane-lab: console at http://127.0.0.1:" << port << "/\n";
  return server.listen_after_bind() ? 0 : 1;
}
