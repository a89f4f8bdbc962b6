// The Windows platform's own parts that need no window or keyboard: the shortcut parser, the
// start-up thread's stack and the executable's resources (linked into this test as into talvane.exe).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/icon.h"
#include "platform/stack_thread.h"
#include "platform/win32/shortcut_parser.h"

namespace talvane::platform {
namespace {

// Accepted texts must give the exact modifier mask and virtual key, and refused ones the exact
// message. Case does not matter: "f12" reads like "F12", and "control+meta+z" gives 'Z', because
// the virtual key code of a letter is its capital.
TEST(Win32ShortcutParser, ReadsTheDocumentsShortcutsAndNamesEachFault) {
  struct Ok {
    std::string text;
    std::uint32_t modifiers, key;
  };
  const Ok readable[] = {{"Ctrl+Shift+R", MOD_CONTROL | MOD_SHIFT, 'R'},
                         {"Ctrl+Shift+B", MOD_CONTROL | MOD_SHIFT, 'B'},
                         {"F6", 0, VK_F6},
                         {"f12", 0, VK_F12},
                         {"alt+1", MOD_ALT, '1'},
                         {"Super+F24", MOD_WIN, VK_F24},
                         {"control+meta+z", MOD_CONTROL | MOD_WIN, 'Z'}};
  for (const auto& [text, modifiers, key] : readable) {
    const auto parsed = win32::parse_shortcut(text);
    // Fatal, since the next line takes the value, which a failed parse does not have.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), (Shortcut{modifiers, key})) << text;
  }
  // Each row has one fault, and the message quotes the shortcut as it was typed, except for the
  // empty text, where there is nothing to quote.
  const std::pair<std::string, std::string> faults[] = {
      {"", "The shortcut is empty"},
      {"Ctrl+", "The shortcut \"Ctrl+\" has an empty part"},
      {"Ctrl+Shift", "The shortcut \"Ctrl+Shift\" has no main key"},
      {"Hyper+R", "Unknown modifier \"Hyper\" in the shortcut \"Hyper+R\""},
      {"R+F6", "The shortcut \"R+F6\" has more than one main key"},
      {"F25", "Unknown key \"F25\" in the shortcut \"F25\" (use a letter, a digit or F1 to F24)"},
      {"F0", "Unknown key \"F0\" in the shortcut \"F0\" (use a letter, a digit or F1 to F24)"}};
  for (const auto& [text, fault] : faults) {
    const auto parsed = win32::parse_shortcut(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), fault);
  }
}

TEST(Win32StackThread, RunsTheWorkOnAThreadWithAtLeastTheStackAskedFor) {
  ULONG_PTR low = 0, high = 0;
  DWORD worker = 0;
  // The work writes to locals of this test, so the checks below rely on the call returning after
  // the work has finished.
  const auto failure = run_on_thread_with_stack(std::size_t{8} * 1024 * 1024, [&] {
    worker = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_FALSE(failure) << *failure;
  EXPECT_NE(worker, GetCurrentThreadId());
  // The limits are the two ends of the worker's stack region, so their difference is its size; 8
  // MiB is 8388608 bytes, and a larger stack passes too.
  EXPECT_GE(high - low, 8u * 1024 * 1024);
}

// Reads one string of the version resource. The result is copied out of `block`, into which
// VerQueryValueW points. The path has a fixed language part, so a missing name, an empty value or
// strings filed under another language read as "(none)".
std::wstring version_value(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &size) || size == 0) return L"(none)";
  return static_cast<const wchar_t*>(value);
}

TEST(Win32Resources, CarryTheIconVersionAndManifest) {
  // The icon: the largest image of group 32512, stored as PNG, 256 pixels square.
  const auto png = application_icon();
  // The last read below covers bytes 20 to 23, so a shorter image must stop the test here.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // PNG stores its numbers with the highest byte first. Width is at byte 16 and height at byte 20,
  // so the bytes 0, 0, 1, 0 read as 1 << 8, which is 256.
  const auto be32 = [&](std::size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  EXPECT_EQ(be32(16), 256);
  EXPECT_EQ(be32(20), 256);

  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The size is 0 when the executable has no version resource, which leaves the block empty and
  // fails the next check.
  std::vector<char> block(GetFileVersionInfoSizeW(self, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
  EXPECT_EQ(version_value(block, L"CompanyName"), L"talvane");
  EXPECT_EQ(version_value(block, L"FileDescription"), L"Talvane");
  EXPECT_EQ(version_value(block, L"ProductName"), L"Talvane");
  EXPECT_EQ(version_value(block, L"FileVersion"), L"0.1.0");
  EXPECT_EQ(version_value(block, L"ProductVersion"), L"0.1.0");

  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  // A resource has no terminating null, so the string takes its length from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                             SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
            std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
}  // namespace talvane::platform
