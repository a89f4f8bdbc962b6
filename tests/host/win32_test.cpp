// The Windows platform's own parts that need no window or keyboard: the shortcut parser, the
// origin check, the web view's environment options and recovery budget, the start-up thread's
// stack and the executable's resources (linked into this test as into talvane.exe).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/icon.h"
#include "platform/stack_thread.h"
#include "platform/webview2/abi.h"
#include "platform/webview2/environment_options.h"
#include "platform/webview2/origin.h"
#include "platform/webview2/recovery_budget.h"
#include "platform/win32/shortcut_parser.h"

namespace talvane::platform {
namespace {

// Runs two tables through the parser: texts that must give an exact modifier and key pair, and
// texts that must fail with an exact message. The messages are compared whole, so rewording one in
// the parser means changing it here too.
TEST(Win32ShortcutParser, ReadsTheDocumentsShortcutsAndNamesEachFault) {
  struct Ok {
    std::string text;
    std::uint32_t modifiers, key;
  };
  // Windows virtual-key codes for letters and digits equal their uppercase ASCII codes, hence 'Z'
  // for a typed "z". The mixed-case rows and the "control" and "meta" spellings pin
  // case-insensitivity and the aliases.
  const Ok readable[] = {{"Ctrl+Shift+R", MOD_CONTROL | MOD_SHIFT, 'R'},
                         {"Ctrl+Shift+B", MOD_CONTROL | MOD_SHIFT, 'B'},
                         {"F6", 0, VK_F6},
                         {"f12", 0, VK_F12},
                         {"alt+1", MOD_ALT, '1'},
                         {"Super+F24", MOD_WIN, VK_F24},
                         {"control+meta+z", MOD_CONTROL | MOD_WIN, 'Z'}};
  for (const auto& [text, modifiers, key] : readable) {
    const auto parsed = win32::parse_shortcut(text);
    // The assertion stops the test before value() is read from a failed result; the streamed
    // error() is evaluated only when it fails.
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), (Shortcut{modifiers, key})) << text;
  }
  // F0 and F25 sit just outside the accepted range of F1 to F24. The quoted text keeps the
  // caller's own spelling.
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

TEST(WebView2Origin, OnlyTheHostsOwnOriginPasses) {
  // The refused addresses each resemble the host's own: a longer domain, the own name as user info
  // before '@', another port, plain http, and the own address inside another site's path. A bare
  // prefix comparison would let the first three of these through.
  const std::pair<std::wstring, bool> cases[] = {{L"https://talvane.example", true},
                                                 {L"https://talvane.example/", true},
                                                 {L"https://talvane.example/index.html?x#y", true},
                                                 {L"https://talvane.example.org/", false},
                                                 {L"https://talvane.example@evil.example/", false},
                                                 {L"https://talvane.example:8443/", false},
                                                 {L"http://talvane.example/", false},
                                                 {L"https://evil.example/https://talvane.example/", false},
                                                 {L"", false}};
  for (const auto& [uri, own] : cases)
    EXPECT_EQ(webview2::is_own_origin(uri), own) << std::string(uri.begin(), uri.end());
}

// What one of the options' string getters hands out, freed as the runtime frees it.
template <class Getter>
std::wstring taken(Getter getter) {
  // A getter that leaves this null reads as an empty string, so callers cannot tell the two apart.
  // CoTaskMemFree accepts null as well.
  LPWSTR text = nullptr;
  EXPECT_EQ(getter(&text), S_OK);
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// The vtable slot a virtual member function takes, from its pointer-to-member (the compiler's ABI
// stores one more than the slot's byte offset).
template <class Method>
std::size_t slot(Method method) {
  std::uintptr_t raw = 0;
  // A pointer-to-member cannot be cast to an integer, so its bytes are copied. It is wider than
  // one word here; the first word holds the vtable offset. With 8-byte pointers, slot 3 is stored
  // as 3 * 8 + 1 = 25, and (25 - 1) / 8 gives 3 again.
  std::memcpy(&raw, &method, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

// The slots of the methods the host calls, as the WebView2 ABI numbers them (IUnknown takes 0 to
// 2): a method missing from or added to the declarations before them moves them.
TEST(WebView2Declarations, PutEachMethodTheHostCallsInItsSlot) {
  using namespace webview2;
  // Slot 3 is the first one after IUnknown's three, so this row also checks that the interface
  // derives from IUnknown directly.
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3u);
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateWebResourceResponse), 4u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_Bounds), 6u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::MoveFocus), 12u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::Close), 24u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::get_CoreWebView2), 25u);
  EXPECT_EQ(slot(&ICoreWebView2::get_Settings), 3u);
  EXPECT_EQ(slot(&ICoreWebView2::Navigate), 5u);
  EXPECT_EQ(slot(&ICoreWebView2::add_NavigationStarting), 7u);
  EXPECT_EQ(slot(&ICoreWebView2::add_PermissionRequested), 23u);
  EXPECT_EQ(slot(&ICoreWebView2::add_ProcessFailed), 25u);
  EXPECT_EQ(slot(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27u);
  EXPECT_EQ(slot(&ICoreWebView2::Reload), 31u);
  EXPECT_EQ(slot(&ICoreWebView2::PostWebMessageAsJson), 32u);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebMessageReceived), 34u);
  EXPECT_EQ(slot(&ICoreWebView2::add_NewWindowRequested), 44u);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebResourceRequested), 55u);
  EXPECT_EQ(slot(&ICoreWebView2::AddWebResourceRequestedFilter), 57u);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5u);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4u);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8u);
  EXPECT_EQ(slot(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6u);
  EXPECT_EQ(slot(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4u);
  EXPECT_EQ(slot(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7u);
  // The host implements this interface and the runtime calls into it, so a shifted slot would make
  // the runtime run the wrong method. Its getters and setters come in pairs from slot 3: the third
  // pair starts at 3 + 2 * 2 = 7, and the fourth pair's setter is 10.
  EXPECT_EQ(slot(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7u);
  EXPECT_EQ(slot(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10u);
  EXPECT_EQ(slot(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3u);
}

// Failures at these times (ms), three recoveries allowed within any 60 s: which are recovered from.
TEST(WebView2RecoveryBudget, RecoversFromAFewFailuresAndNotFromALoop) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> failures;
    std::vector<bool> recovered;
  };
  // In the last case the failure at 0 is exactly 60'000 old when the fourth arrives and no longer
  // counts, so that one is allowed. At 60'500 those at 1'000, 2'000 and 60'000 are still inside
  // the window, and the fifth is refused. This pins the window's edge: an age equal to its length
  // is already out.
  const std::vector<Case> cases = {
      {"a loop", {0, 10, 20, 30, 40}, {true, true, true, false, false}},
      {"one now and then", {0, 70'000, 140'000, 210'000, 280'000}, {true, true, true, true, true}},
      {"the oldest ages out", {0, 1'000, 2'000, 60'000, 60'500}, {true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    // A new budget for each case, so no failures carry over from the one before.
    webview2::RecoveryBudget budget(3, 60'000);
    std::vector<bool> recovered;
    for (const auto at : c.failures) recovered.push_back(budget.allow(at));
    EXPECT_EQ(recovered, c.recovered) << c.what;
  }
}

TEST(WebView2EnvironmentOptions, HandTheRuntimeTheAntiThrottlingSwitchesAndTheVersionAskedFor) {
  // The object starts with one reference, held by this test; the Release calls at the end depend
  // on that count.
  auto* options = webview2::EnvironmentOptions::make(L"131.0.2903.70");
  const std::wstring arguments = taken([&](LPWSTR* text) { return options->get_AdditionalBrowserArguments(text); });
  // Searched for one by one, so the order of the switches and any further ones do not matter.
  for (const wchar_t* expected :
       {L"--disable-background-timer-throttling", L"--disable-renderer-backgrounding",
        L"--disable-backgrounding-occluded-windows", L"--disable-features=IntensiveWakeUpThrottling"}) {
    EXPECT_NE(arguments.find(expected), std::wstring::npos) << std::string(arguments.begin(), arguments.end());
  }
  EXPECT_EQ(taken([&](LPWSTR* text) { return options->get_TargetCompatibleBrowserVersion(text); }), L"131.0.2903.70");
  EXPECT_EQ(taken([&](LPWSTR* text) { return options->get_Language(text); }), L"");
  // Starts as TRUE, so the check below passes only if the getter really wrote FALSE.
  BOOL single_sign_on = TRUE;
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
  EXPECT_FALSE(single_sign_on);

  void* other = nullptr;
  // A refused interface must not add a reference, or the counts at the end would be one too high.
  EXPECT_EQ(options->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  void* same = nullptr;
  ASSERT_EQ(options->QueryInterface(webview2::kEnvironmentOptionsIid, &same), S_OK);
  EXPECT_EQ(same, static_cast<webview2::ICoreWebView2EnvironmentOptions*>(options));
  // The successful QueryInterface raised the count to 2. The first Release gives that reference
  // back, and the second drops the last one, so options must not be used afterwards.
  EXPECT_EQ(options->Release(), 1u);
  EXPECT_EQ(options->Release(), 0u);
}

TEST(Win32StackThread, RunsTheWorkOnAThreadWithAtLeastTheStackAskedFor) {
  // The work fills these in on the other thread and they are read here without a lock, which
  // relies on the call returning after the work has finished. If the work never ran, both limits
  // would stay 0 and the size check would fail.
  ULONG_PTR low = 0, high = 0;
  DWORD worker = 0;
  const auto failure = run_on_thread_with_stack(std::size_t{8} * 1024 * 1024, [&] {
    worker = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_FALSE(failure) << *failure;
  EXPECT_NE(worker, GetCurrentThreadId());
  // At least, not exactly: the system may round a stack reservation up.
  EXPECT_GE(high - low, 8u * 1024 * 1024);
}

std::wstring version_value(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  // The block name is a language and a code page in hex: 0409 is US English, 04b0 is 1200,
  // Unicode. A resource built under another pair would not be found.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  // A missing value becomes a visible text, so the comparison fails showing the name was absent.
  // Otherwise the value points into the block and is copied on return.
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &size) || size == 0) return L"(none)";
  return static_cast<const wchar_t*>(value);
}

TEST(Win32Resources, CarryTheIconVersionAndManifest) {
  // The icon: the largest image of group 32512, stored as PNG, 256 pixels square.
  const auto png = application_icon();
  // The checks below read up to byte 23.
  ASSERT_GT(png.size(), 24u);
  // Byte 0 of the PNG signature is not ASCII, so the comparison starts at the letters.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // PNG stores numbers with the high byte first. The width follows the 8-byte signature and the
  // header chunk's length and type, 4 bytes each, so it starts at 16 and the height at 20. The
  // bytes 0, 0, 1, 0 make 256.
  const auto be32 = [&](std::size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  EXPECT_EQ(be32(16), 256);
  EXPECT_EQ(be32(20), 256);

  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The size is 0 when the executable has no version resource, which leaves the block empty and
  // stops the test at the next line.
  std::vector<char> block(GetFileVersionInfoSizeW(self, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
  EXPECT_EQ(version_value(block, L"CompanyName"), L"talvane");
  EXPECT_EQ(version_value(block, L"FileDescription"), L"Talvane");
  EXPECT_EQ(version_value(block, L"ProductName"), L"Talvane");
  EXPECT_EQ(version_value(block, L"FileVersion"), L"0.1.0");
  EXPECT_EQ(version_value(block, L"ProductVersion"), L"0.1.0");

  // Resource type 24 is RT_MANIFEST, and 1 is the id under which Windows looks for an executable's
  // own manifest.
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  // Resource data has no terminating NUL, so the length must come from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                             SizeofResource(nullptr, found));
  // The searched text stops without the closing tag, so a list of fallback modes after
  // PerMonitorV2 would still match.
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
            std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
}  // namespace talvane::platform
