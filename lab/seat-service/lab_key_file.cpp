#include "seat-service/lab_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "invites/base64url.h"
#include "platform/crypto.h"

namespace talvane::lab {
namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kKeyBytes = 9;
// LiveKit's server wants a secret of 32 characters or more.
constexpr std::size_t kMinSecretChars = 32;
// A key file is one short line; anything much longer is not one.
constexpr std::size_t kMaxFileBytes = 1024;

using Loaded = Result<KeyFile>;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Only characters that mean the same to this reader and to the server's YAML reader.
bool plain_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The text is wiped once read: it holds the secret.
class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { platform::clear_secret({reinterpret_cast<unsigned char*>(text.data()), text.size()}); }
  std::string text;
};

Loaded read_key_file(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Loaded::fail(system_error("cannot read the lab key file " + path));
  if (!S_ISREG(status.st_mode)) return Loaded::fail("the lab key file " + path + " is not a regular file");
  if (status.st_uid != ::geteuid()) return Loaded::fail("the lab key file " + path + " belongs to another user");
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 0777));
    return Loaded::fail("the lab key file " + path + " is open to other users (mode " + mode +
                        "): make it yours alone with chmod 600");
  }
  SecretText content;
  content.text.resize(kMaxFileBytes + 1);
  std::size_t size = 0;
  while (size < content.text.size()) {
    const ssize_t got = ::read(fd, content.text.data() + size, content.text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Loaded::fail(system_error("cannot read the lab key file " + path));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  std::string_view line(content.text.data(), size);
  if (line.ends_with('\n')) line.remove_suffix(1);
  const auto colon = line.find(": ");
  const std::string_view key = line.substr(0, colon);
  const std::string_view secret = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
  // The error never quotes the file: it holds the secret.
  if (size > kMaxFileBytes || !plain_word(key) || !plain_word(secret)) {
    return Loaded::fail("the lab key file " + path +
                        " is not one line \"<key>: <secret>\" of letters, digits, '-' and '_'");
  }
  if (secret.size() < kMinSecretChars) {
    return Loaded::fail("the secret in the lab key file " + path + " is shorter than 32 characters");
  }
  return Loaded::ok({{std::string(key), std::string(secret)}, false});
}

// The pair in the file at `path`; nullopt when there is no file.
std::optional<Loaded> read_existing(const std::string& path) {
  // Without blocking, so a pipe put in its place is refused rather than waited on.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0 && errno == ENOENT) return std::nullopt;
  if (fd.get() < 0) return Loaded::fail(system_error("cannot read the lab key file " + path));
  return read_key_file(fd.get(), path);
}

// Makes every missing folder of `folder`, each for the user alone.
Result<bool> make_folders(const std::string& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Result<bool>::fail(system_error("cannot make the folder " + part));
    }
    if (end == std::string::npos) return Result<bool>::ok(true);
  }
}

Result<KeyPair> random_pair() {
  std::array<unsigned char, kKeyBytes> key{};
  std::array<unsigned char, kSecretBytes> secret{};
  if (!platform::secure_random(key) || !platform::secure_random(secret)) {
    return Result<KeyPair>::fail("the system's random source failed");
  }
  KeyPair pair{"lab" + invites::base64url(key), invites::base64url(secret)};
  platform::clear_secret(secret);
  return Result<KeyPair>::ok(std::move(pair));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The pair is written whole to a private file beside `path` and then linked in, which never
// replaces a file that is there and never shows a half-written one.
Loaded make_key_file(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return Loaded::fail("the lab key file needs a full path");
  if (const auto made = make_folders(path.substr(0, slash)); !made) return Loaded::fail(made.error());
  auto pair = random_pair();
  if (!pair) return Loaded::fail(pair.error());

  std::string draft = path + ".new-XXXXXX";
  const Descriptor fd(::mkstemp(draft.data()));
  if (fd.get() < 0) return Loaded::fail(system_error("cannot make the lab key file " + path));
  SecretText line;
  line.text = pair.value().key + ": " + pair.value().secret + "\n";
  const bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), line.text) && ::fsync(fd.get()) == 0;
  const bool linked = written && ::link(draft.c_str(), path.c_str()) == 0;
  const int link_error = errno;
  ::unlink(draft.c_str());
  if (linked) return Loaded::ok({std::move(pair).value(), true});
  // Another start of the lab made it first: that pair is the one.
  if (written && link_error == EEXIST) {
    if (auto existing = read_existing(path)) return std::move(*existing);
  }
  errno = link_error;
  return Loaded::fail(system_error("cannot make the lab key file " + path));
}

}  // namespace

Result<std::string> key_file_path(const char* (*env)(const char*)) {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  const char* config = env("XDG_CONFIG_HOME");
  std::string folder;
  if (config && config[0] == '/') {
    folder = config;
  } else if (const char* home = env("HOME"); home && home[0] == '/') {
    folder = std::string(home) + "/.config";
  } else {
    return Result<std::string>::fail(
        "no folder for the lab key file: set HOME or XDG_CONFIG_HOME, or give TALVANE_LAB_KEY and "
        "TALVANE_LAB_SECRET");
  }
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return Result<std::string>::ok(folder + "/talvane/lab-keys");
}

Result<KeyFile> load_or_make_key_file(const std::string& path) {
  if (auto existing = read_existing(path)) return std::move(*existing);
  return make_key_file(path);
}

}  // namespace talvane::lab
