#pragma once
#include <string>

#include "common/result.h"

namespace talvane::lab {

struct KeyPair {
  std::string key;
  std::string secret;
};

struct KeyFile {
  KeyPair pair;
  // Whether this call made the file.
  bool made = false;
};

// Where the lab keeps its key pair: talvane/lab-keys under ${XDG_CONFIG_HOME:-$HOME/.config}.
// `env` looks a variable up (nullptr when unset).
Result<std::string> key_file_path(const char* (*env)(const char*));

// Reads the key pair from `path`, a file in LiveKit's key-file format ("<key>: <secret>") that
// only the user may read; when there is no file, makes one with a random pair. A file that is
// there but unusable is an error and stays as it is.
Result<KeyFile> load_or_make_key_file(const std::string& path);

}  // namespace talvane::lab
