/*
 * Creates the native main window, turns its messages into callbacks and keeps its sizes in step
 * with the monitor's scale. The object's address travels through CreateWindowExW into the window's
 * user data, where the static window procedure finds it for each later message and forwards to
 * handle_message. Work and host events arrive as private messages, so they run on the window's
 * thread. WM_DESTROY cuts the link between window and object and posts the quit message that ends
 * the loop.
 */
#include "platform/win32/main_window.h"

#include <algorithm>

#include "platform/win32/resources.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text.h"

namespace talvane::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TalvaneMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExtendedStyle = 0;

using Opened = Result<std::unique_ptr<MainWindow>>;

constexpr UINT kWorkMessage = WM_APP + 2;
constexpr int kNoticeMargin = 24;

}  // namespace

Opened MainWindow::open(const WindowConfig& config, Callbacks callbacks) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconGroup));
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0));
  window_class.lpszClassName = kWindowClass;
  // A class that is already registered under this name serves for another window, so that one
  // error is let through.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Opened::fail(failed_call_last_error("RegisterClassExW"));
  }

  // The object must exist before the window: WM_NCCREATE arrives inside CreateWindowExW and stores
  // the handle in it.
  std::unique_ptr<MainWindow> window(new MainWindow(config, std::move(callbacks)));
  // Made hidden: its size depends on the scale of the monitor the system places it on.
  const HWND handle =
      CreateWindowExW(kExtendedStyle, kWindowClass, widen(config.title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window.get());
  if (!handle) return Opened::fail(failed_call_last_error("CreateWindowExW"));
  // outer_size asks for the scale of window_, so it works only once the window has been created.
  const SIZE size = window->outer_size(config.width, config.height);
  if (!SetWindowPos(handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return Opened::fail(failed_call_last_error("SetWindowPos"));
  }
  ShowWindow(handle, SW_SHOWNORMAL);
  SetForegroundWindow(handle);
  return Opened::ok(std::move(window));
}

MainWindow::~MainWindow() { close(); }

void post_work(HWND window, std::function<void()> work) {
  // The function travels as a bare pointer. A successful post hands ownership to the kWorkMessage
  // case, which deletes it after the call; when the post fails, nobody else will, so it is deleted
  // here.
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(window, kWorkMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void MainWindow::show_notice(const std::string& text) {
  // The control is made once, with no size, and reused: a later notice only replaces the text. If
  // it cannot be made, no notice appears and the next call tries again.
  if (!notice_) {
    notice_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, window_, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!notice_) return;
    SendMessageW(notice_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }
  SetWindowTextW(notice_, widen(text).c_str());
  place_notice();
}

void MainWindow::place_notice() {
  if (!notice_) return;
  const RECT client = client_area();
  // At 144 dpi the margin is 24 * 144 / 96 = 36 pixels, so a client area 1000 wide leaves 928 for
  // the notice. A client area smaller than both margins gives 0 instead of a negative size.
  const int margin = MulDiv(kNoticeMargin, static_cast<int>(GetDpiForWindow(window_)), USER_DEFAULT_SCREEN_DPI);
  MoveWindow(notice_, margin, margin, std::max(0L, client.right - 2 * margin), std::max(0L, client.bottom - 2 * margin),
             TRUE);
}

void MainWindow::close() {
  // DestroyWindow sends WM_DESTROY before it returns, which sets window_ to null, so a second
  // close, such as the destructor's, does nothing.
  if (window_) DestroyWindow(window_);
}

RECT MainWindow::client_area() const {
  RECT client{};
  GetClientRect(window_, &client);
  return client;
}

SIZE MainWindow::outer_size(int width, int height) const {
  // The configured size is that of the client area: 800 logical pixels at 144 dpi become 1200, and
  // the frame and title bar are added on top. The styles must be the ones the window was created
  // with, or the frame would be measured wrongly.
  const UINT dpi = GetDpiForWindow(window_);
  RECT frame{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExtendedStyle, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, and others, such as
  // WM_NCDESTROY, after WM_DESTROY has cleared the pointer; they get the default handling.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // Worked out anew each time, so the minimum follows the window to a monitor of another
      // scale.
      const SIZE minimum = outer_size(config_.min_width, config_.min_height);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows suggests a rectangle that suits the new scale. The resize that follows brings
      // WM_SIZE, which passes the new client area on and places the notice again.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (callbacks_.resized) callbacks_.resized(client_area());
      place_notice();
      return 0;
    // The web view places its pop-ups (a <select>'s list, tooltips) and its accessibility tree
    // from where it last heard the window was.
    case WM_MOVE:
    case WM_MOVING:
      if (callbacks_.moved) callbacks_.moved();
      return DefWindowProcW(window_, message, wparam, lparam);
    case kWorkMessage: {
      // Takes ownership before the call, so the function is freed even if it throws.
      const std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    case WM_SETFOCUS:
      if (callbacks_.focused) callbacks_.focused();
      return 0;
    case kHostEventMessage:
      // EventSink::emit counts only 1 as delivered; a missing callback or an event the callback
      // did not take gives 0.
      return callbacks_.event && callbacks_.event(*reinterpret_cast<const std::string*>(lparam)) ? 1 : 0;
    case WM_DESTROY: {
      // The handle is copied because window_ is cleared first. With the user data cleared too, the
      // messages still to come no longer reach an object that may be in its destructor.
      const HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace talvane::platform::win32
