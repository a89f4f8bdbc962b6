/*
 * Hosts the web view in the main window and connects its document to the host's commands. Startup
 * is a chain of asynchronous steps: the environment, then the controller, then the settings and
 * event handlers, then the bridge script, and only then the navigation. From there, requests under
 * the host's origin are answered from memory, and messages from the page become commands whose
 * results are posted back as JSON. A failure at any link of the chain closes everything and
 * reaches the owner through a callback, while an ended process leads to a reload or to the whole
 * chain again, within a recovery budget.
 */
#include "platform/webview2/web_view.h"

#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include "common/call_limits.h"
#include "platform/bridge_script_values.h"
#include "platform/webview2/bridge_script.h"
#include "platform/webview2/origin.h"
#include "platform/win32/main_window.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text.h"

namespace talvane::platform::webview2 {
namespace {

std::wstring own_address(std::string_view path) { return std::wstring(kOrigin) + L"/" + win32::widen(path); }

std::wstring bridge_script(const nlohmann::json& facts) {
  std::wstring script = kBridgeScriptTemplate;
  for (const auto& [placeholder, value] : bridge_script_values(win32::narrow(kOrigin), facts)) {
    const std::wstring from = win32::widen(placeholder);
    const std::wstring to = win32::widen(value);
    // The search resumes behind the inserted text, so a value that itself contains the placeholder
    // is not expanded again and cannot make the loop endless.
    for (auto at = script.find(from); at != std::wstring::npos; at = script.find(from, at + to.size())) {
      script.replace(at, from.size(), to);
    }
  }
  return script;
}

// The path of an address of the host's origin, without query or fragment.
std::string path_of(std::wstring_view uri) {
  std::wstring_view path = uri.substr(kOrigin.size());
  path = path.substr(0, path.find_first_of(L"?#"));
  return win32::narrow(path);
}

nlohmann::json rejection(const nlohmann::json& id, const std::string& text) {
  return {{"id", id}, {"ok", false}, {"error", text}};
}

// The id and name of a call, read from the front of its message without reading its arguments:
// the bridge script writes them first. Reading stops once both are known or at the arguments.
class CallHead : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<nlohmann::json> id;
  std::optional<std::string> name;

  // Returning false from any of these methods ends the parse. A member other than the two wanted,
  // such as `args`, therefore stops it before its value is read.
  bool key(string_t& member) override {
    if (depth_ != 1) return true;
    member_ = member;
    return member_ == "id" || member_ == "name";
  }
  // The parser reports negative integers here and the others as unsigned, so both forms have to be
  // accepted as an id.
  bool number_integer(number_integer_t value) override { return took(nlohmann::json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return took(nlohmann::json(value)); }
  // A string given as the id is passed over without being stored, which later makes call_head()
  // find no call.
  bool string(string_t& value) override {
    if (depth_ == 1 && member_ == "name") name = value;
    return depth_ == 1 && !(id && name);
  }
  // Only the outermost object is entered: a nested one raises the depth to 2 and stops the parse.
  bool start_object(std::size_t) override { return ++depth_ == 1; }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Stores an integer only as the id, and asks for more input until the name is known too.
  bool took(nlohmann::json value) {
    if (depth_ == 1 && member_ == "id") id = std::move(value);
    return depth_ == 1 && !(id && name);
  }
  int depth_ = 0;
  std::string member_;
};

struct Head {
  nlohmann::json id;
  std::string name;
};

// The id and name of a call too long to read whole, from the front of its message only; nullopt
// when it is no call of the bridge.
std::optional<Head> call_head(std::wstring_view message) {
  CallHead head;
  // The cut usually leaves broken JSON, which does no harm: the values reported before the break
  // stay in `head`. An id or name that lies beyond the first 1024 characters is not found.
  const std::string front = win32::narrow(message.substr(0, 1024));
  // The result is ignored because a parse stopped on purpose, with both values found, also returns
  // false.
  nlohmann::json::sax_parse(front, &head, nlohmann::json::input_format_t::json, false);
  if (!head.id || !head.name) return std::nullopt;
  return Head{*head.id, *head.name};
}

std::string not_allowed(const std::string& name) { return "Command " + shown_prefix(name) + " not allowed by ACL"; }

std::string oversized(const std::string& name) {
  return "invalid args for command `" + shown_prefix(name) + "`: the arguments are longer than " +
         std::to_string(kLongestCallArguments) + " characters";
}

// Three recoveries a minute: a crash now and then is recovered from; a crash loop is not.
constexpr int kRecoveries = 3;
// In milliseconds, the unit of GetTickCount64(), which supplies the times.
constexpr std::uint64_t kRecoveryPeriod = 60'000;

std::string notice(const std::string& cause) {
  return "The console has stopped: " + cause + ". Close Talvane and start it again.";
}

}  // namespace

WebView::WebView(const AppContext& context, const CommandHandler& commands, const nlohmann::json& facts,
                 Callbacks callbacks)
    : context_(context),
      commands_(commands),
      bridge_script_(bridge_script(facts)),
      callbacks_(std::move(callbacks)),
      recoveries_(kRecoveries, kRecoveryPeriod) {}

// The runtime is kept by address and read again on every recreate(), so the caller must keep it
// alive as long as this object.
std::optional<std::string> WebView::start(const Runtime& runtime, const std::wstring& data_folder, HWND window) {
  window_ = window;
  runtime_ = &runtime;
  data_folder_ = data_folder;
  return create();
}

// The returned text covers only what fails at once; later failures arrive in
// environment_created(). The handler captures `this`, so the object must still exist when the
// runtime calls back.
std::optional<std::string> WebView::create() {
  return with_handler<HRESULT, ICoreWebView2Environment*>(
      kEnvironmentCompletedIid,
      [this](HRESULT created, ICoreWebView2Environment* environment) {
        return environment_created(created, environment);
      },
      [&](EnvironmentCompletedHandler* handler) { return create_environment(*runtime_, data_folder_, handler); });
}

// The old objects are let go of before new ones are asked for. There is no caller to hand a
// failure to, so it goes through fail().
void WebView::recreate() {
  close();
  if (auto failure = create()) fail(*failure);
}

// When only the render process has ended, the web view itself remains and a reload is enough. If
// it is already gone or refuses, everything is built anew.
void WebView::reload() {
  if (!web_view_ || FAILED(web_view_->Reload())) recreate();
}

// The same failure means two things: before the first accepted navigation it is a failed start,
// afterwards the loss of a console that was in use.
void WebView::fail(std::string report) {
  close();
  if (running_) {
    callbacks_.lost(notice("WebView2 could not be started again (" + report + ")"));
  } else {
    callbacks_.failed(std::move(report));
  }
}

HRESULT WebView::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  int kind = -1;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // The runtime brings its other processes back by itself.
  if (kind != kRenderProcessExited && kind != kBrowserProcessExited) return S_OK;
  // Called once per failure, as each call is counted, even a refused one. With failures at 0, 10
  // and 20 seconds, a fourth at 30 makes four within the period and is refused; a fourth at 60 is
  // allowed, because the one at 0 has then dropped out.
  const bool recover = recoveries_.allow(GetTickCount64());
  // Not from inside the runtime's own call: the web view is let go of.
  win32::post_work(window_, [this, kind, recover] {
    if (!recover) {
      close();
      callbacks_.lost(notice("WebView2's processes ended " + std::to_string(kRecoveries + 1) +
                             " times within a minute, and Talvane stopped starting them again"));
    } else if (kind == kRenderProcessExited) {
      reload();
    } else {
      recreate();
    }
  });
  return S_OK;
}

HRESULT WebView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  // A success code with a null environment counts as a failure too, and E_POINTER stands in so
  // that the report carries a failing code.
  if (FAILED(result) || !environment) {
    fail(win32::failed_call("CreateCoreWebView2Environment", FAILED(result) ? result : E_POINTER));
    return S_OK;
  }
  // The argument is only lent for this call, while serve() needs the environment for every
  // response, so a reference of our own is taken.
  environment_.keep(environment);
  const HRESULT started = with_handler<HRESULT, ICoreWebView2Controller*>(
      kControllerCompletedIid,
      [this](HRESULT created, ICoreWebView2Controller* controller) { return controller_created(created, controller); },
      [&](ControllerCompletedHandler* handler) { return environment->CreateCoreWebView2Controller(window_, handler); });
  if (FAILED(started)) fail(win32::failed_call("ICoreWebView2Environment::CreateCoreWebView2Controller", started));
  return S_OK;
}

HRESULT WebView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    const HRESULT code = FAILED(result) ? result : E_POINTER;
    // Tried once more from a new environment, as the runtime's notes ask, unless the data folder
    // is held by a web view of other options or the window is gone.
    if (!controller_retried_ && code != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && code != E_ABORT) {
      // The flag stays set, so a second failure, even one during a later recovery, goes straight
      // to fail(). The work is posted because recreate() releases the environment whose callback
      // is still running.
      controller_retried_ = true;
      win32::post_work(window_, [this] { recreate(); });
      return S_OK;
    }
    fail(win32::failed_call("CreateCoreWebView2Controller", code));
    return S_OK;
  }
  controller_.keep(controller);
  if (auto failure = configure()) {
    fail(*failure);
    return S_OK;
  }
  // Recoveries pass through here again, but the owner hears of readiness once. The document is not
  // loaded yet at this point; navigation follows when the script has been added.
  if (!set_up_) {
    set_up_ = true;
    callbacks_.ready();
  }
  return S_OK;
}

// Prepares a new web view, and runs again in full after each recreate(), since settings and
// handlers belong to the web view they were set on. It stops at the first failure and returns its
// text; the caller then closes what was half set up.
std::optional<std::string> WebView::configure() {
  using win32::failed_call;
  HRESULT result = controller_->get_CoreWebView2(web_view_.put());
  if (FAILED(result)) return failed_call("ICoreWebView2Controller::get_CoreWebView2", result);
  // Calls to resize() before the controller existed had no effect, so the current size is read
  // from the window.
  RECT bounds{};
  GetClientRect(window_, &bounds);
  if (FAILED(result = controller_->put_Bounds(bounds)))
    return failed_call("ICoreWebView2Controller::put_Bounds", result);

  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(result = web_view_->get_Settings(settings.put())))
    return failed_call("ICoreWebView2::get_Settings", result);
  if (FAILED(result = settings->put_IsZoomControlEnabled(FALSE))) {
    return failed_call("ICoreWebView2Settings::put_IsZoomControlEnabled", result);
  }

  // Each registration overwrites this token. No handler is removed singly, so none of the values
  // is kept.
  EventToken token{};
  const std::wstring every_path = std::wstring(kOrigin) + L"/*";
  // The request event is raised only for addresses that match a filter, so without this serve()
  // would not be called.
  if (FAILED(result = web_view_->AddWebResourceRequestedFilter(every_path.c_str(), kAllResources))) {
    return failed_call("ICoreWebView2::AddWebResourceRequestedFilter", result);
  }
  result = with_handler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
      kWebResourceRequestedIid,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); },
      [&](WebResourceRequestedHandler* handler) { return web_view_->add_WebResourceRequested(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_WebResourceRequested", result);

  result = with_handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
      kWebMessageReceivedIid,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return answer(args); },
      [&](WebMessageReceivedHandler* handler) { return web_view_->add_WebMessageReceived(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_WebMessageReceived", result);

  // Any other origin is refused, in this window and in new ones.
  result = with_handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      kNavigationStartingIid,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        TaskString uri;
        const HRESULT read = args->get_Uri(uri.put());
        // An address that cannot be read is cancelled like a foreign one.
        if (FAILED(read) || !is_own_origin(uri.view())) args->put_Cancel(TRUE);
        return S_OK;
      },
      [&](NavigationStartingHandler* handler) { return web_view_->add_NavigationStarting(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_NavigationStarting", result);
  // Marking the request handled without supplying a window means that none opens, whatever the
  // address.
  result = with_handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
      kNewWindowRequestedIid,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); },
      [&](NewWindowRequestedHandler* handler) { return web_view_->add_NewWindowRequested(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_NewWindowRequested", result);

  // The microphone for the host's own document; nothing else, for nobody else.
  result = with_handler<ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
      kPermissionRequestedIid,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        TaskString uri;
        int kind = -1;
        // A failed read of the address or the kind leads to denial. Setting the state either way
        // also keeps the runtime from asking the user.
        const bool own = SUCCEEDED(args->get_Uri(uri.put())) && is_own_origin(uri.view());
        const bool microphone = SUCCEEDED(args->get_PermissionKind(&kind)) && kind == kMicrophonePermission;
        return args->put_State(own && microphone ? kPermissionAllow : kPermissionDeny);
      },
      [&](PermissionRequestedHandler* handler) { return web_view_->add_PermissionRequested(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_PermissionRequested", result);

  result = with_handler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
      kProcessFailedIid,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return process_failed(args); },
      [&](ProcessFailedHandler* handler) { return web_view_->add_ProcessFailed(handler, &token); });
  if (FAILED(result)) return failed_call("ICoreWebView2::add_ProcessFailed", result);

  // The document is loaded once the bridge is in place for it.
  const std::wstring& script = bridge_script_;
  // This completes later, from the message loop, so configure() returns before the navigation
  // starts. Navigating outside the handler could create the document before the bridge script is
  // registered.
  result = with_handler<HRESULT, LPCWSTR>(
      kScriptAddedIid,
      [this](HRESULT added, LPCWSTR) {
        if (FAILED(added)) {
          fail(win32::failed_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", added));
          return S_OK;
        }
        const HRESULT navigated = web_view_->Navigate(own_address(context_.window.path).c_str());
        if (FAILED(navigated)) {
          fail(win32::failed_call("ICoreWebView2::Navigate", navigated));
        } else {
          // Set once the navigation is accepted, not when the page has loaded; from here on fail()
          // reports a loss instead of a failed start.
          running_ = true;
        }
        return S_OK;
      },
      [&](ScriptAddedHandler* handler) {
        return web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler);
      });
  if (FAILED(result)) return failed_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", result);
  if (FAILED(result = controller_->MoveFocus(kFocusProgrammatic))) {
    return failed_call("ICoreWebView2Controller::MoveFocus", result);
  }
  return std::nullopt;
}

HRESULT WebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  TaskString uri;
  // Returning without a response leaves the request to the runtime's normal handling.
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put())) || !is_own_origin(uri.view())) {
    return S_OK;
  }
  // One asset: every path of the origin is answered with the document.
  const auto asset = context_.asset(path_of(uri.view()));
  // Stays empty both when there is no asset and when the stream cannot be created; either way the
  // page gets status 500. The stream holds its own copy of the bytes, so the asset need not
  // outlive this call.
  ComPtr<IStream> body;
  if (asset) {
    *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->data()), static_cast<UINT>(asset->size()));
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made =
      body ? environment_->CreateWebResourceResponse(body.get(), 200, L"OK", L"Content-Type: text/html; charset=utf-8",
                                                     response.put())
           : environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

// Handles one message from the page. The origin decides whether a command runs: a well-formed call
// from elsewhere is answered with a rejection, so that it does not wait for a reply. What is not a
// call gets no answer.
HRESULT WebView::answer(ICoreWebView2WebMessageReceivedEventArgs* args) {
  TaskString source, text;
  if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(text.put()))) return S_OK;
  // The limit is applied to the whole message in UTF-16 units, before conversion and parsing, so
  // the cost of a huge message stays small. A message of exactly the limit is still read whole.
  if (text.view().size() > kLongestCallArguments) {
    if (auto head = call_head(text.view())) {
      post(rejection(head->id, is_own_origin(source.view()) ? oversized(head->name) : not_allowed(head->name))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return S_OK;
  }
  std::string raw = win32::narrow(text.view());
  // With exceptions off, malformed text gives a discarded value, which is no object and so fails
  // the next check.
  auto call = nlohmann::json::parse(raw, nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer() || !call.contains("name") ||
      !call["name"].is_string()) {
    return S_OK;  // not a call of the bridge: nothing to answer
  }
  const nlohmann::json id = call["id"];
  const std::string name = call["name"].get<std::string>();
  nlohmann::json reply;
  if (!is_own_origin(source.view())) {
    reply = rejection(id, not_allowed(name));
  } else {
    // A call without `args` reaches the command as one with an empty object.
    const nlohmann::json none = nlohmann::json::object();
    // The command runs to its end here, inside the runtime's event, and the reply is posted only
    // afterwards.
    const auto result = commands_(name, call.contains("args") ? call["args"] : none);
    reply =
        result ? nlohmann::json{{"id", id}, {"ok", true}, {"value", result.value()}} : rejection(id, result.error());
  }
  // By default dump() throws on invalid UTF-8, which a command's result or error text might
  // contain; with this handler such bytes become replacement characters and the reply still goes
  // out.
  post(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return S_OK;
}

// Returns false when there is no web view, as after close(), or when the runtime refuses the
// message. The reply is then dropped, not queued.
bool WebView::post(const std::string& json) {
  if (!web_view_) return false;
  return SUCCEEDED(web_view_->PostWebMessageAsJson(win32::widen(json).c_str()));
}

void WebView::resize(RECT bounds) {
  // Before the controller exists the size is dropped, and configure() reads the window's size
  // later.
  if (controller_) controller_->put_Bounds(bounds);
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(kFocusProgrammatic);
}

void WebView::moved() {
  // The runtime does not notice by itself that the parent window moved, and its dialogs and
  // accessibility support rely on this notice.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

// The controller is closed explicitly before its reference goes, which shuts the web view down
// even if other references remain. Each holder is null afterwards, so a repeated call does
// nothing, and post(), resize(), focus() and moved() do nothing until a new web view is made.
void WebView::close() {
  web_view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace talvane::platform::webview2
