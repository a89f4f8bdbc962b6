// Test double of the WebView2 runtime, for talvane.exe under wine: built as
// EmbeddedBrowserWebView.dll and registered where the runtime's updater registers the real one,
// so the host finds it, loads it and drives it as it would drive the real runtime. It plays a
// document: it asks for pages, sends calls from the host's origin and from another one, asks for
// permissions and navigations, and writes one line to standard error for everything the host does
// to it. The first press of a talk key makes it bind another pair of shortcuts (F8 and F9), as the
// console does when the user picks new keys; a release after that call's answer closes the window.
// FAKE_WEBVIEW2_FAIL names a step to fail instead: "entry", "environment", "controller", "script"
// or "navigate", or "controller-once" for the first controller only, or "environment-again" for
// every environment after the first. FAKE_WEBVIEW2_CRASH has one letter for each document it
// plays, in turn, for what ends after that document: "r" its renderer, "b" the browser process,
// anything else nothing ("rb": the renderer after the first, the browser after the second).
//
// It is built on the host's own declarations of the interfaces, so it checks what the host does
// with the runtime, not whether those declarations match the real one.
#include <objidl.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview2/abi.h"

namespace {

using namespace talvane::platform::webview2;

// Each line has the same prefix, which sets it apart from the host's own output, and is flushed
// before the host goes on.
void say(const std::string& line) {
  std::fprintf(stderr, "fake-webview2: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The @NAME@ marks still in a script, in order, or "none".
std::string placeholders(std::wstring_view text) {
  // Starts at each '@' and runs over capitals and underscores up to a closing '@'. "x @URL@ y @z"
  // gives "@URL@".
  std::string found;
  for (auto start = text.find(L'@'); start != std::wstring_view::npos; start = text.find(L'@', start + 1)) {
    auto end = start + 1;
    while (end < text.size() && ((text[end] >= L'A' && text[end] <= L'Z') || text[end] == L'_')) ++end;
    // Skips "@@", a run that reaches the end of the text, and one stopped by another character.
    // The search then goes on from the next '@', so in "@@URL@" the second one still opens a mark.
    if (end == start + 1 || end == text.size() || text[end] != L'@') continue;
    found += (found.empty() ? "" : " ") + narrow(text.substr(start, end - start + 1));
    // Moves past the closing '@' so that it does not open the next mark: "@A@B@" gives "@A@"
    // alone.
    start = end;
  }
  return found.empty() ? "none" : found;
}

// The step the test wants failed, with the code it fails with.
bool fails(const char* step) {
  // With the variable unset this stays empty and matches no step. The comparison is of the whole
  // text, so "controller-once" does not also count as "controller".
  char wanted[32] = "";
  GetEnvironmentVariableA("FAKE_WEBVIEW2_FAIL", wanted, sizeof wanted);
  return std::string(wanted) == step;
}
constexpr HRESULT kFailure = E_ACCESSDENIED;

// What ends after the document played `played` times before: 'r', 'b' or nothing.
char crash_after(int played) {
  char crashes[64] = "";
  GetEnvironmentVariableA("FAKE_WEBVIEW2_CRASH", crashes, sizeof crashes);
  // The letters count from 0. With "rb", document 0 gives 'r', document 1 gives 'b', and later
  // ones the null character, which the caller reads as nothing to do.
  return played < static_cast<int>(std::string(crashes).size()) ? crashes[played] : '\0';
}

// Strings leave COM calls in memory from CoTaskMemAlloc, which the receiver frees with
// CoTaskMemFree. Each getter below therefore hands out a fresh copy and keeps its own.
HRESULT task_copy(std::wstring_view text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  // Copies the characters without a terminator, which is why one extra was allocated and is set
  // next.
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// Work for later, from the host's own message loop, as the real runtime calls back.
void later(std::function<void()> work) {
  // Made on the first call and kept for the life of the process. A window belongs to the thread
  // that creates it, so the work runs on that thread, when its message loop next dispatches, and
  // not inside the call that asked for it.
  static HWND queue = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (message != WM_APP) return DefWindowProcW(window, message, wparam, lparam);
      // The message carries a heap copy of the function, which is freed here once it has run.
      auto* posted = reinterpret_cast<std::function<void()>*>(lparam);
      (*posted)();
      delete posted;
      return 0;
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FakeWebView2Queue";
    RegisterClassW(&window_class);
    // A message-only window: it is not shown and gets no broadcasts, so what it handles comes from
    // this queue.
    return CreateWindowExW(0, L"FakeWebView2Queue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }();
  // Posting keeps the order of the calls and hands ownership of the copy to the window procedure.
  PostMessageW(queue, WM_APP, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// Supplies the IUnknown part for each fake below. An object starts with a count of 1 that belongs
// to whoever called `new`, and deletes itself when the count reaches 0, so the fakes must live on
// the heap. The count is a plain integer, so one thread at a time may use an object.
template <class Interface>
class Object : public Interface {
 public:
  // Release deletes through this base, so the destructor must be virtual for strings and held
  // references of the derived class to be freed.
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Answers for IUnknown alone. A host that asks for a newer interface is told that there is
    // none, and its pointer is set to null.
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, since no member may be read after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG references_ = 1;
};

class Response : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring headers)
      : content(content), status(status), headers(std::move(headers)) {
    // The host may release its stream as soon as the response exists, so the response takes a
    // reference of its own. A response without a body has a null stream.
    if (content) content->AddRef();
  }
  ~Response() override {
    if (content) content->Release();
  }
  // Public because the fake reads these directly when it reports what was served; the interface
  // offers the host no part of them here.
  IStream* content;
  int status;
  std::wstring headers;
};

class Request : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_copy(uri_, uri); }

 private:
  std::wstring uri_;
};

class ResourceArgs : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The request's first reference belongs to these arguments and is given back in the destructor.
  explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    // A reference for the caller, who releases it as with any COM getter.
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* given) override {
    // The host may release the response right after handing it over, while `request` reads it once
    // the handler has returned.
    given->AddRef();
    // Valid because the host gets its responses from CreateWebResourceResponse below, which makes
    // this class. An object of another class would be misread.
    response = static_cast<Response*>(given);
    return S_OK;
  }
  // Null until the host answers, which is reported as "no response".
  Response* response = nullptr;

 private:
  Request* request_;
};

class MessageArgs : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The source is given by the fake, so a message can claim to come from the host's origin or from
  // any other.
  MessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return task_copy(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return task_copy(json_, json); }

 private:
  std::wstring source_, json_;
};

class NavigationArgs : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }

 private:
  std::wstring uri_;
  // Starts as allowed, so a navigation is reported as cancelled only when the host has cancelled
  // it.
  BOOL cancel_ = FALSE;
};

class NewWindowArgs : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_copy(L"https://talvane.example/popup", uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL given) override {
    // Read after the handler returns, to tell whether the host took over the request or left the
    // window to open.
    handled = given;
    return S_OK;
  }
  BOOL handled = FALSE;
};

class PermissionArgs : public Object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(std::wstring uri, int kind) : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_State(int given) override {
    state = given;
    return S_OK;
  }
  // Stays 0 when the host makes no decision, which the log then shows as 0.
  int state = 0;

 private:
  std::wstring uri_;
  int kind_;
};

class ProcessFailedArgs : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  int kind_;
};

// Zoom control is the one setting that works; the others answer E_NOTIMPL, so a host that sets
// another one sees a failure.
class Settings : public Object<ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
    say("zoom control " + std::to_string(enabled));
    return S_OK;
  }
};

// Keeps one handler of each kind the host adds.
template <class H>
struct Kept {
  // Null until the host adds a handler. The document invokes these pointers directly, so the host
  // must have added its handlers before the document plays.
  H* handler = nullptr;
  HRESULT add(H* given, EventToken* token) {
    // The host may drop its own reference after adding, so one is held here.
    given->AddRef();
    handler = given;
    // The same token for each handler is enough, because the remove methods are not implemented.
    token->value = 1;
    return S_OK;
  }
};

class WebView : public Object<ICoreWebView2> {
 public:
  explicit WebView(HWND parent) : parent_(parent) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    say("navigate " + narrow(uri));
    // Fails after the log line, so the attempt shows up, and before an address is stored or a
    // document queued.
    if (fails("navigate")) return kFailure;
    // Kept because Reload has no address of its own and plays this one again.
    address_ = uri;
    // Queued, so Navigate returns to the host before the first event of the document reaches it.
    later([this] { play_document(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    say("reload");
    // Plays the same address as a further document, which also takes the next letter of
    // FAKE_WEBVIEW2_CRASH.
    later([this] { play_document(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler* handler, EventToken* token) override {
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler, EventToken* token) override {
    return navigation_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(PermissionRequestedHandler* handler, EventToken* token) override {
    return permission_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) override {
    const std::wstring text(script);
    // Looks for the exact source text of the origin check, so the same check written with other
    // spacing or quotes is reported as "no".
    say(std::string("script for the host's origin only: ") +
        (text.find(L"location.origin !== \"https://talvane.example\"") != std::wstring::npos ? "yes" : "no") +
        ", defines __TALVANE__: " + (text.find(L"\"__TALVANE__\"") != std::wstring::npos ? "yes" : "no"));
    // The facts as the script carries them, up to the end of their object literal.
    const auto facts = text.find(L"facts: Object.freeze(");
    if (facts != std::wstring::npos) {
      const auto start = facts + std::wstring_view(L"facts: Object.freeze(").size();
      // Prints up to and including the first '}', so the facts must be a flat object; a nested one
      // would be cut at its inner brace.
      say("bridge facts: " + narrow(std::wstring_view(text).substr(start, text.find(L'}', start) + 1 - start)));
    }
    say("script placeholders left: " + placeholders(text));
    // The handler is used after this call has returned, so it needs a reference until the queued
    // work has invoked it.
    handler->AddRef();
    later([handler] {
      // A failure arrives through the handler, as the call itself has already returned S_OK.
      handler->Invoke(fails("script") ? kFailure : S_OK, L"1");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    const std::string text = narrow(json);
    say("message " + text);
    // Id 6 is the rebinding call made below. The comma keeps ids such as 60 from matching, and
    // relies on compact JSON with another member after the id. This comes before the return below,
    // since the answer need not mention a talk key.
    if (text.find("\"id\":6,") != std::string::npos) rebind_answered_ = true;
    if (text.find("\"talk-key\"") == std::string::npos) return S_OK;
    // In a talk-key message "false" is taken as the release and anything else as a press.
    if (text.find("false") != std::string::npos) {
      // Before the rebinding is answered, a release does nothing, so the window stays open until
      // the new keys have been tried. Posting lets this call return to the host before the close
      // is handled.
      if (rebind_answered_) PostMessageW(parent_, WM_CLOSE, 0, 0);
    } else if (!rebound_) {
      // Set before the call is queued, so further presses do not bind the keys again.
      rebound_ = true;
      // Queued because the host is still inside its own post here; calling its message handler
      // directly would enter it a second time.
      later([this] {
        call(L"https://talvane.example/index.html",
             LR"({"id":6,"name":"bindings","args":{"keys":["F8","F9"],"mouse":false}})");
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler* handler, EventToken* token) override {
    return message_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler, EventToken* token) override {
    return new_window_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedHandler* handler, EventToken* token) override {
    return resource_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    // The filter is logged and not applied: `request` raises the event for whatever address it is
    // given.
    say("resource filter " + narrow(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken) override { return E_NOTIMPL; }

 private:
  // Raises a resource request and reports what the host serves. The handler runs inside Invoke, so
  // the response must be set by the time it returns.
  void request(const std::wstring& uri) {
    auto* args = new ResourceArgs(uri);
    resource_.handler->Invoke(this, args);
    std::string served = "served " + narrow(uri) + ": ";
    if (args->response) {
      std::string body;
      char chunk[65536];
      ULONG read = 0;
      // Read may succeed with fewer bytes than asked for, or with none at the end, so the loop
      // goes by the count as well as the result. A body of 100000 bytes takes at least two rounds,
      // 65536 and 34464. A null stream counts as an empty body.
      while (args->response->content && SUCCEEDED(args->response->content->Read(chunk, sizeof chunk, &read)) && read) {
        body.append(chunk, read);
      }
      // The size covers the whole body, but just its first 15 bytes are printed.
      served += std::to_string(args->response->status) + " " + narrow(args->response->headers) + " " +
                std::to_string(body.size()) + " bytes " + body.substr(0, 15);
    } else {
      served += "no response";
    }
    say(served);
    // Last, since the response read above belongs to these arguments and goes with them.
    args->Release();
  }
  // Asks the host whether a navigation may go on and logs the decision. Nothing is loaded and the
  // stored address stays as it is, so an allowed navigation plays no new document.
  void navigate(const std::wstring& uri) {
    auto* args = new NavigationArgs(uri);
    navigation_.handler->Invoke(this, args);
    BOOL cancel = FALSE;
    args->get_Cancel(&cancel);
    say("navigation to " + narrow(uri) + (cancel ? " cancelled" : " allowed"));
    args->Release();
  }
  // The number logged at the end is the state the host set, or 0 if it left the request alone.
  void ask(const std::wstring& uri, int kind) {
    auto* args = new PermissionArgs(uri, kind);
    permission_.handler->Invoke(this, args);
    say("permission " + std::to_string(kind) + " for " + narrow(uri) + ": " + std::to_string(args->state));
    args->Release();
  }
  // Delivers a message as if a page at `source` had posted it. The host's answer comes back
  // separately, through PostWebMessageAsJson.
  void call(const std::wstring& source, const std::wstring& json) {
    auto* args = new MessageArgs(source, json);
    message_.handler->Invoke(this, args);
    args->Release();
  }
  void play_document() {
    // Static, so the count runs on across reloads and across new web views, and the crash letters
    // are used up over the whole run and not per view.
    static int played = 0;
    const std::wstring& uri = address_;
    request(uri);
    // A second address with a path and a query, to show what the host serves for something other
    // than the start page.
    request(L"https://talvane.example/deep/path?query=1");
    navigate(L"https://talvane.example/index.html");
    navigate(L"https://evil.example/");
    auto* popup = new NewWindowArgs;
    new_window_.handler->Invoke(this, popup);
    say(std::string("new window ") + (popup->handled ? "handled by the host" : "opened"));
    popup->Release();
    // Three questions that differ in one thing at a time: the microphone for the host's origin,
    // another kind for the same origin, and the microphone for another origin.
    ask(L"https://talvane.example/index.html", kMicrophonePermission);
    ask(L"https://talvane.example/index.html", 2);
    ask(L"https://evil.example/", kMicrophonePermission);
    const std::wstring own = L"https://talvane.example/index.html";
    // The calls probe the bridge in turn: a proper call, a name in the wrong case, another origin,
    // JSON that is not an object, and a call without arguments. The last one binds F6 and F7.
    call(own, LR"({"id":1,"name":"local_lab","args":{}})");
    call(own, LR"({"id":2,"name":"Local_lab","args":{}})");
    call(L"https://evil.example/", LR"({"id":3,"name":"local_lab","args":{}})");
    call(own, LR"("not a call")");
    call(own, LR"({"id":4,"name":"diagnostic"})");
    call(own, LR"({"id":5,"name":"bindings","args":{"keys":["F6","F7"],"mouse":true}})");
    say("document ready");
    play_window();
    // The count goes up even when no letter is set. The end of the process is queued, so it comes
    // after this document's events and not in the middle of them.
    if (const char crash = crash_after(played++)) later([this, crash] { end_process(crash); });
  }
  void end_process(char which) {
    // Other letters are place-holders: in "-r" the first document ends normally and the renderer
    // goes after the second.
    if (which != 'r' && which != 'b') return;
    say(which == 'r' ? "renderer process ended" : "browser process ended");
    // No process really ends; the host just gets the event with the kind that the runtime would
    // give.
    auto* args = new ProcessFailedArgs(which == 'r' ? kRenderProcessExited : kBrowserProcessExited);
    process_failed_.handler->Invoke(this, args);
    args->Release();
  }
  // What the system asks of the window: its minimum size, and a move to a monitor of another scale
  // (there and back, with the rectangles the system would suggest).
  void play_window() {
    MINMAXINFO limits{};
    // SendMessageW returns after the window has handled the message, so the limits are filled in
    // when the next lines read them.
    SendMessageW(parent_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT frame{};
    // Growing an empty rectangle gives the frame alone, with negative left and top. If it is -8,
    // -31, 8, 8, the frame takes 16 by 39, and a minimum window of 816 by 639 means a client area
    // of 800 by 600.
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(parent_));
    say("minimum client size " + std::to_string(limits.ptMinTrackSize.x - (frame.right - frame.left)) + "x" +
        std::to_string(limits.ptMinTrackSize.y - (frame.bottom - frame.top)));
    RECT before{};
    GetWindowRect(parent_, &before);
    // 144 to 96 is 3 to 2, so a window 800 wide becomes 1200 wide, with its top left corner in
    // place.
    RECT larger{before.left, before.top, before.left + (before.right - before.left) * 3 / 2,
                before.top + (before.bottom - before.top) * 3 / 2};
    // The message carries the new DPI in both halves of its first parameter and the suggested
    // rectangle in the second; it is up to the host's window to take that size.
    SendMessageW(parent_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&larger));
    RECT client{};
    GetClientRect(parent_, &client);
    say("client after a change of scale " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    // Goes back with the rectangle saved at the start, so rounding in the enlarged one does not
    // carry over.
    SendMessageW(parent_, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&before));
    GetClientRect(parent_, &client);
    say("client after the change back " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  }

  // The host's window, which gets the close message and the system messages of `play_window`.
  HWND parent_;
  std::wstring address_;
  // Belongs to this view, as does the answer flag, so a new web view binds the second pair of keys
  // once more.
  bool rebound_ = false;
  Kept<ProcessFailedHandler> process_failed_;
  bool rebind_answered_ = false;
  Kept<NavigationStartingHandler> navigation_;
  Kept<PermissionRequestedHandler> permission_;
  Kept<WebMessageReceivedHandler> message_;
  Kept<NewWindowRequestedHandler> new_window_;
  Kept<WebResourceRequestedHandler> resource_;
};

class Controller : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : web_view_(new WebView(parent)) {}
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    say("bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override {
    say("focus");
    return S_OK;
  }
  // Logs the call and leaves the object alive; its lifetime is a matter of the reference count
  // alone.
  HRESULT STDMETHODCALLTYPE Close() override {
    say("closed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    // The caller gets a reference of its own beside the one the controller holds.
    web_view_->AddRef();
    *web_view = web_view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    say("parent window moved");
    return S_OK;
  }

 private:
  // This reference is held for the rest of the process, which keeps the view valid for queued work
  // that captures its bare pointer.
  WebView* web_view_;
};

class Environment : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) override {
    // Held until the queued work has called the handler.
    handler->AddRef();
    // Shared by all environments, so "controller-once" fails a single time in the whole process
    // even if the host creates a new environment.
    static bool failed_once = false;
    // With "controller-once" the first call fails and sets the flag, and the second succeeds. The
    // outcome is settled here and copied into the work, since the flag may have changed by the
    // time that runs.
    const bool failing = fails("controller") || (fails("controller-once") && !failed_once);
    failed_once = failed_once || failing;
    later([parent, handler, failing] {
      say(failing ? "controller creation failed" : "controller created");
      auto* controller = new Controller(parent);
      // On failure the host gets the error code and a null pointer, so it must look at the code
      // first.
      handler->Invoke(failing ? kFailure : S_OK, failing ? nullptr : controller);
      // Gives back the creator's reference. The host must have added its own inside Invoke to keep
      // the controller; after a failure this deletes it.
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    *response = new Response(content, status, headers);
    return S_OK;
  }
};

// Takes the getter as a member pointer, so one function reads either option. It keeps three cases
// apart: a getter that fails, one that succeeds with a null string, and a text, which may be
// empty.
std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR text = nullptr;
  if (FAILED((options->*getter)(&text))) return "(failed)";
  std::string out = text ? narrow(text) : "(null)";
  // The string belongs to the caller once the getter has returned it; freeing a null pointer here
  // does nothing.
  CoTaskMemFree(text);
  return out;
}

}  // namespace

// The entry point the host looks up in the DLL, where extern "C" keeps the exported name free of
// C++ mangling. It logs what it was given before any failure is played, so the settings can be
// checked in failing runs too.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int runtime, LPCWSTR data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                EnvironmentCompletedHandler* handler) {
  say("environment: runtime " + std::to_string(runtime) + ", data folder " + narrow(data_folder));
  say("browser arguments " + option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
  say("target version " + option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
  // Fails in the call itself, and the handler is not called. The "environment" step instead
  // returns S_OK here and reports its failure through the handler later.
  if (fails("entry")) return kFailure;
  static int created = 0;
  // `created` counts earlier calls that got this far. With "environment-again" the first call sees
  // 0 and succeeds, and each later one fails.
  const bool failing = fails("environment") || (fails("environment-again") && created > 0);
  ++created;
  handler->AddRef();
  later([handler, failing] {
    auto* environment = new Environment;
    handler->Invoke(failing ? kFailure : S_OK, failing ? nullptr : environment);
    // As with the controller, the host keeps the environment by adding a reference during Invoke;
    // otherwise it is deleted here.
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
