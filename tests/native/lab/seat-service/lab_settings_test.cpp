/*
 * Exercises read_settings, which builds a port and a key and secret pair from command-line
 * options, environment variables and a key file. The fixture gives each test a temporary folder
 * and points HOME and XDG_CONFIG_HOME into it through a map that test_env reads, so a test changes
 * what read_settings sees by editing that map first. The tests check the returned settings or
 * error text, and also what is left on disk: contents, permission bits and whether a folder was
 * made at all. One test calls load_or_make_key_file directly, to run it from several threads at
 * once.
 */
#include "seat-service/lab_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "invites/invites.h"
#include "seat-service/lab_key_file.h"

namespace talvane::lab {
namespace {

namespace fs = std::filesystem;

// The environment read_settings sees: only what a test puts here, never the real user's folders.
std::map<std::string, std::string> environment;
// The pointer leads into the map's own string, so it holds only until that entry is changed or
// erased. An absent name gives null, as getenv does.
const char* test_env(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

// A file that cannot be opened reads as an empty string, so for an expected empty text it is the
// mode_of check beside it that shows the file still exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask drops the file type bits, so a regular file whose st_mode is 0100600 gives 0600. If
// stat fails, the test is marked failed and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

class LabSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lab-settings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and home_ can
    // take the path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // Assigning the whole map drops variables from earlier tests. Neither folder is created here,
    // so whatever later appears under them was made by the code under test or by the test itself.
    environment = {{"HOME", (home_ / "home").string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()}};
  }
  void TearDown() override {
    environment.clear();
    fs::remove_all(home_);
  }

  // Matches the XDG_CONFIG_HOME that SetUp puts in the map. It does not follow later changes, so
  // tests that point the variable elsewhere build their expected path themselves.
  fs::path key_file() const { return home_ / "config" / "talvane" / "lab-keys"; }

  // Writes a key file of the test's own with `text` and `mode`.
  void write_key_file(const std::string& text, unsigned mode) const {
    fs::create_directories(key_file().parent_path());
    std::ofstream(key_file(), std::ios::binary) << text;
    // Runs after the temporary stream has closed and flushed the text. The mode is set on every
    // write because rewriting an existing file keeps its old mode, and chmod, unlike file
    // creation, ignores the umask, so 0620 really arrives as 0620.
    ASSERT_EQ(::chmod(key_file().c_str(), mode), 0);
  }

  fs::path home_;
};

TEST_F(LabSettingsTest, MakesARandomPairOnceForTheUserAloneAndKeepsIt) {
  const auto first = read_settings({}, test_env);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first.value().key_file_made);
  EXPECT_EQ(first.value().key_file, key_file().string());
  EXPECT_EQ(first.value().port, 17883);
  // 43 is the fewest characters that hold 32 bytes at six bits each: 256 / 6 is 42.7, rounded up.
  EXPECT_GE(first.value().secret.size(), 43u) << "32 random bytes as text";
  EXPECT_FALSE(first.value().key.empty());
  // The host panel takes the pair as it is, so the lab can host a session from the desktop host.
  const auto signed_passes = invites::invites(first.value().key, first.value().secret);
  EXPECT_TRUE(signed_passes) << signed_passes.error();
  EXPECT_EQ(read_text(key_file()), first.value().key + ": " + first.value().secret + "\n");
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1)
      << "no draft left beside it";

  // The new port shows that options are still read while the pair comes from the file written by
  // the first call.
  const auto again = read_settings({"--port", "17999"}, test_env);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again.value().key_file_made);
  EXPECT_EQ(again.value().key, first.value().key);
  EXPECT_EQ(again.value().secret, first.value().secret);

  // Another user of this machine, or another machine, gets a pair of its own.
  environment["XDG_CONFIG_HOME"] = (home_ / "other").string();
  const auto other = read_settings({}, test_env);
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(other.value().key, first.value().key);
  EXPECT_NE(other.value().secret, first.value().secret);
}

TEST_F(LabSettingsTest, KeepsTheFileUnderHomeWithoutAnAbsoluteConfigFolder) {
  // The empty string stands for a variable that is not set: that round erases the entry, so
  // test_env returns null. The second round then finds the file the first one made, since both
  // resolve to the same path under HOME.
  for (const char* config : {"", "relative/config"}) {
    if (*config) {
      environment["XDG_CONFIG_HOME"] = config;
    } else {
      environment.erase("XDG_CONFIG_HOME");
    }
    const auto settings = read_settings({}, test_env);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings.value().key_file, (home_ / "home" / ".config" / "talvane" / "lab-keys").string());
    EXPECT_EQ(mode_of(settings.value().key_file), 0600u);
  }
  // XDG_CONFIG_HOME still holds the relative path from the last round, so without HOME there is no
  // absolute folder left to use.
  environment.erase("HOME");
  const auto nowhere = read_settings({}, test_env);
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().find("set HOME or XDG_CONFIG_HOME"), std::string::npos) << nowhere.error();
}

TEST_F(LabSettingsTest, StartsAtOnceAgreeOnOnePair) {
  std::vector<std::thread> starts;
  // Each slot starts as a failure, so one that was not filled in fails the check below. The vector
  // has its full size before any thread starts, so the references stay valid and each thread
  // writes only its own slot, without a lock.
  std::vector<Result<KeyFile>> results(8, Result<KeyFile>::fail("not run"));
  for (auto& result : results) {
    starts.emplace_back([this, &result] { result = load_or_make_key_file(key_file().string()); });
  }
  for (auto& start : starts) start.join();
  int made = 0;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    // made counts as 0 or 1, so a sum of 1 over the eight starts means one wrote the file and
    // seven read its pair.
    made += result.value().made;
    EXPECT_EQ(result.value().pair.secret, results[0].value().pair.secret);
  }
  EXPECT_EQ(made, 1);
}

TEST_F(LabSettingsTest, OptionsOverrideTheEnvironmentAndAGivenPairNeedsNoFile) {
  environment["TALVANE_LAB_KEY"] = "envkey";
  environment["TALVANE_LAB_SECRET"] = "envsecret";
  const auto from_env = read_settings({}, test_env);
  ASSERT_TRUE(from_env) << from_env.error();
  EXPECT_EQ(from_env.value().key, "envkey");
  EXPECT_EQ(from_env.value().secret, "envsecret");
  EXPECT_EQ(from_env.value().key_file, "");

  // Each half is resolved by itself, the option winning over the variable, so a key from the
  // environment and a secret from the options form a complete pair.
  const auto mixed = read_settings({"--secret", "optsecret"}, test_env);
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(mixed.value().key, "envkey");
  EXPECT_EQ(mixed.value().secret, "optsecret");

  environment.erase("TALVANE_LAB_KEY");
  environment.erase("TALVANE_LAB_SECRET");
  const auto options = read_settings({"--key", "optkey", "--secret", "optsecret"}, test_env);
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options.value().key, "optkey");
  EXPECT_EQ(options.value().secret, "optsecret");
  EXPECT_FALSE(fs::exists(key_file().parent_path()));

  // Half a pair is a mistake, not a request to pair it with the file's other half.
  const std::vector<std::pair<std::vector<std::string>, std::pair<const char*, const char*>>> halves = {
      {{"--key", "optkey"}, {nullptr, nullptr}},
      {{"--secret", "optsecret"}, {nullptr, nullptr}},
      {{}, {"envkey", nullptr}},
      {{}, {nullptr, "envsecret"}},
  };
  for (const auto& [args, env] : halves) {
    // Without clearing both, the key set by the third row would complete the fourth row's lone
    // secret into a valid pair.
    environment.erase("TALVANE_LAB_KEY");
    environment.erase("TALVANE_LAB_SECRET");
    if (env.first) environment["TALVANE_LAB_KEY"] = env.first;
    if (env.second) environment["TALVANE_LAB_SECRET"] = env.second;
    const auto result = read_settings(args, test_env);
    ASSERT_FALSE(result) << args.size();
    EXPECT_NE(result.error().find("together"), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(key_file().parent_path()));
  }
}

TEST_F(LabSettingsTest, RefusesAnUnusableKeyFileAndLeavesItAsItIs) {
  // At 41 characters this passes the 32-character minimum, so the rows that use it fail for the
  // reason they name and not for length.
  const std::string secret = "AVeryPrivateSecretOfThisMachine0123456789";
  struct Case {
    std::string text;
    unsigned mode;
    const char* error;
  };
  // The first three rows hold a well-formed line, so only the mode can refuse them: read for group
  // and others, read for others alone, write for group alone. The last row is well formed and
  // private, and fails only because its secret has 12 characters.
  const Case cases[] = {
      {"labkey: " + secret + "\n", 0644, "open to other users (mode 0644)"},
      {"labkey: " + secret + "\n", 0604, "open to other users (mode 0604)"},
      {"labkey: " + secret + "\n", 0620, "open to other users (mode 0620)"},
      {"", 0600, "is not one line"},
      {"labkey\n", 0600, "is not one line"},
      {"labkey:" + secret + "\n", 0600, "is not one line"},
      {"labkey: " + secret + "\nother: " + secret + "\n", 0600, "is not one line"},
      {"labkey: \"" + secret + "\"\n", 0600, "is not one line"},
      {"labkey: " + secret + " # note\n", 0600, "is not one line"},
      {"labkey: " + std::string(2000, 'x') + "\n", 0600, "is not one line"},
      {"labkey: short-secret\n", 0600, "shorter than 32 characters"},
  };
  for (const auto& c : cases) {
    write_key_file(c.text, c.mode);
    const auto result = read_settings({}, test_env);
    ASSERT_FALSE(result) << c.text;
    EXPECT_NE(result.error().find(key_file().string()), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find(secret), std::string::npos) << "the secret is never shown";
    EXPECT_EQ(read_text(key_file()), c.text);
    EXPECT_EQ(mode_of(key_file()), c.mode);
  }

  fs::remove(key_file());
  fs::create_directories(key_file());
  const auto folder = read_settings({}, test_env);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("is not a regular file"), std::string::npos) << folder.error();
  // Removes a folder only while it is empty, so this also relies on the refused call having put
  // nothing inside.
  fs::remove(key_file());
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // plain blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(key_file().c_str(), 0600), 0);
  const auto pipe = read_settings({}, test_env);
  ASSERT_FALSE(pipe);
  EXPECT_NE(pipe.error().find("is not a regular file"), std::string::npos) << pipe.error();

  // A configuration folder that is a file: the error says what the system said.
  std::ofstream(home_ / "plain") << "a file, not a folder";
  environment["XDG_CONFIG_HOME"] = (home_ / "plain").string();
  const auto unmade = read_settings({}, test_env);
  ASSERT_FALSE(unmade);
  // The path runs through a regular file, so looking up the key file already fails, before any
  // folder is made.
  EXPECT_EQ(unmade.error(), "cannot read the lab key file " + (home_ / "plain" / "talvane" / "lab-keys").string() +
                                ": Not a directory");
  EXPECT_EQ(read_text(home_ / "plain"), "a file, not a folder");
  // The link's target does not exist, so the key file merely looks absent. The attempt goes on to
  // making the folder, which is why the error differs from the one above.
  fs::create_directory_symlink(home_ / "gone" / "config", home_ / "dangling");
  environment["XDG_CONFIG_HOME"] = (home_ / "dangling").string();
  const auto dangling = read_settings({}, test_env);
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error(),
            "cannot make the folder " + (home_ / "dangling" / "talvane").string() + ": No such file or directory");
}

TEST_F(LabSettingsTest, RefusesBadOptionsWithoutShowingWhatFollowedTheSecretOption) {
  const std::vector<std::vector<std::string>> bad = {{"--port", "0"},  {"--port", "70000"},  {"--key", ""},
                                                     {"--secret", ""}, {"--port", "17883x"}, {"--port"},
                                                     {"--verbose"}};
  // Copied by value because each row gets a complete, valid pair in front. The first row becomes
  // --key k --secret s3cr3t-value --port 0, so only its last option can be at fault.
  for (auto args : bad) {
    args.insert(args.begin(), {"--key", "k", "--secret", "s3cr3t-value"});
    const auto result = read_settings(args, test_env);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(result.error().find("s3cr3t-value"), std::string::npos);
  }
  // A word that is itself an option is not taken as a value. A stray word is not repeated in the
  // error, since it may be a secret, while a misspelt option is named without the word after it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--key", "--secret", "hunter2"}, "--key needs a value"},
      {{"--secret", "--port", "hunter2"}, "--secret needs a value"},
      {{"--secret", "hunter2", "hunter2"}, "unexpected argument (use --key, --secret or --port)"},
      {{"hunter2"}, "unexpected argument (use --key, --secret or --port)"},
      {{"--secrte", "hunter2"}, "unknown option --secrte (use --key, --secret or --port)"},
  };
  for (const auto& [args, error] : cases) {
    const auto result = read_settings(args, test_env);
    ASSERT_FALSE(result) << args.size();
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_FALSE(fs::exists(key_file().parent_path())) << "a bad command line makes no key file";
}

}  // namespace
}  // namespace talvane::lab
