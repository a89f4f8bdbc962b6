/*
 * Fixes a binary layout: calls go through vtable positions, so the order of the methods is the
 * contract with the runtime and their names are not. Control starts at CreateEnvironmentEntry,
 * whose handler receives an environment; that creates a controller, again through a handler, and
 * the controller gives out the web view. Events registered on the web view come back through
 * Handler::Invoke with an arguments object, on which the host sets its answer. The identifiers
 * near the end let the runtime recognise the host's own objects through QueryInterface.
 */
#pragma once
// The few WebView2 COM interfaces the host uses, declared from the public WebView2 ABI: each
// interface's identifier and its methods in vtable order. An interface the host only calls ends
// with the last method it calls; the ones the host implements are declared whole. Pointer
// parameters of types the host never touches are declared as void*.
#include <objidl.h>
#include <windows.h>

#include <cstdint>

namespace talvane::platform::webview2 {

// Written by an add_ method and handed back by value to the matching remove_ method. It has to
// stay a single 64-bit integer, since its size is part of those calls.
struct EventToken {
  std::int64_t value;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int kAllResources = 0;
// COREWEBVIEW2_PERMISSION_KIND_MICROPHONE
inline constexpr int kMicrophonePermission = 1;
// COREWEBVIEW2_PERMISSION_STATE_ALLOW and _DENY
inline constexpr int kPermissionAllow = 1;
inline constexpr int kPermissionDeny = 2;
// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int kFocusProgrammatic = 0;
// COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED and _RENDER_PROCESS_EXITED
inline constexpr int kBrowserProcessExited = 0;
// The two exits call for different recoveries: after the browser process is gone the web view has
// to be created anew, while after a render process exit Reload can bring the page back.
inline constexpr int kRenderProcessExited = 1;

// Declared ahead because the event arguments and handler aliases below use pointers to these types
// before their methods are listed.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// Getter and setter pairs from slot 3 on, so the eighth pair, for the zoom control, takes slots 17
// and 18. The unused getters have to stay, as they hold the setters in place. Changes generally
// apply from the next navigation, so settings belong before Navigate.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
  // Governs both directions: with it off, a newly loaded document can neither post messages to the
  // host nor receive those from PostWebMessageAsJson.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  // The runtime allocates the string and the caller frees it with CoTaskMemFree. The same holds
  // for the other LPWSTR* results the host reads from the runtime.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// Opaque to the host: it comes from CreateWebResourceResponse, goes into put_Response and is then
// released, so no methods beyond IUnknown's are needed.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // With no deferral method declared here, the response has to be set before the handler's Invoke
  // returns.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // Names the document that posted the message, so a handler can check the origin before it acts
  // on the JSON.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
};

// Redirects raise this event too, so a handler sees the new target as well and can stop it.
// put_Cancel has to be called before Invoke returns, because the navigation goes on from there.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;
  // The result is really an interface pointer. void** keeps the slot's shape without declaring the
  // type, but a caller would still own a reference to release.
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) = 0;
  // If this stays FALSE and no new window is supplied, the runtime opens a popup of its own; TRUE
  // prevents that.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The runtime's enums are passed as int, which has the same size on Windows. This one is
  // compared with kMicrophonePermission.
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(int*) = 0;
  // Takes kPermissionAllow or kPermissionDeny; without a call the runtime falls back on its
  // default handling, which can ask the user.
  virtual HRESULT STDMETHODCALLTYPE put_State(int state) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // Kinds other than the two constants above can arrive too, so a handler needs a path for values
  // it does not know.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

// Handlers the host implements: one Invoke after IUnknown's three methods.
template <class First, class Second>
struct Handler : IUnknown {
  // Slot 3. In completion handlers first is the operation's HRESULT, and second is to be used only
  // if that succeeded; in event handlers first is the web view that raised the event. Interface
  // pointers are borrowed for the call, so a handler that keeps one has to AddRef it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) = 0;
};

using EnvironmentCompletedHandler = Handler<HRESULT, ICoreWebView2Environment*>;
using ControllerCompletedHandler = Handler<HRESULT, ICoreWebView2Controller*>;
using ScriptAddedHandler = Handler<HRESULT, LPCWSTR>;
using WebResourceRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using WebMessageReceivedHandler = Handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStartingHandler = Handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailedHandler = Handler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// The numbers at the line ends are vtable slots counted from 0, with QueryInterface, AddRef and
// Release in 0 to 2. Navigate is the third method listed, so its slot is 3 + 2 = 5. Adding,
// dropping or moving a line shifts every slot below it, and calls then reach the wrong function
// without a compile error.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
  // Only starts the navigation; success here does not mean the page has loaded. Handlers and
  // filters the first document depends on have to be registered earlier.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) = 0;
  // The runtime takes its own reference to the handler, so the caller can release its own after
  // registering. The token is needed only to unregister.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler*, EventToken*) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) = 0;
  // A void* parameter accepts any pointer, so the compiler cannot catch a handler of the wrong
  // type. Using such an event calls for its own arguments struct and Handler alias first.
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(PermissionRequestedHandler*, EventToken*) = 0;  // 23
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler*, EventToken*) = 0;  // 25
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken) = 0;
  // Completes asynchronously: the script is sure to be in place only once the handler has run, so
  // a navigation that needs it waits for that. It then runs in each new document ahead of the
  // page's own scripts, frames included.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                        ScriptAddedHandler* handler) = 0;  // 27
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                            // 31
  // The text has to be valid JSON, or the call fails. The page receives the parsed value, whereas
  // PostWebMessageAsString delivers plain text.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler*, EventToken*) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler*, EventToken*) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) = 0;
  // Registering alone brings no events: they are raised only for requests that match a filter
  // added with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedHandler*, EventToken*) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken) = 0;
  // The uri is a pattern in which * and ? are wildcards, and context narrows it by resource type,
  // with kAllResources for no narrowing. The table can stop at this slot because nothing after it
  // is called.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;  // 57
};

// The window side of a web view: place, visibility, focus and lifetime, while the content belongs
// to ICoreWebView2. Slots are counted afresh from 3.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;
  // The rectangle is in the parent's client coordinates and holds edges, not a size: an 800 by 600
  // view placed at 10, 20 is {10, 20, 810, 620}. The view does not follow its parent's size by
  // itself, so this is called again after a resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(void*, EventToken*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;
  // For when the parent window moves: the bounds inside it are unchanged, but the runtime needs to
  // reposition things it places on the screen, such as popups.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;         // 23
  // Shuts the web view down, after which most calls on it and on this controller fail. It does not
  // replace Release: references still held have to be given up as well.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                     // 24
  // Hands out a counted reference, which the caller releases separately from the controller's.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;  // 25
};

struct ICoreWebView2Environment : IUnknown {
  // Returns before the controller exists; the result arrives in the handler, which runs through
  // the creating thread's message loop. That thread therefore has to keep pumping messages, or the
  // handler never runs.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                                 ControllerCompletedHandler* handler) = 0;  // 3
  // All headers go in as one string, with a "Name: value" pair on each line. The response comes
  // back as a counted reference, which the caller still releases after put_Response.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

// Implemented by the host: the options the runtime reads when it creates the environment.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Here the ownership runs the other way: the host allocates the string with CoTaskMemAlloc and
  // the runtime frees it, so a pointer to a literal or a member's buffer must not be returned.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Interface identifiers of the interfaces the host implements.
inline constexpr IID kEnvironmentOptionsIid = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// A handler's QueryInterface has to answer to the identifier of its own event or completion as
// well as to IUnknown's. The compiler does not tie these constants to the Handler aliases, so a
// mix-up shows only at run time.
inline constexpr IID kEnvironmentCompletedIid = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kControllerCompletedIid = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kScriptAddedIid = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID kWebResourceRequestedIid = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kWebMessageReceivedIid = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kNavigationStartingIid = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kNewWindowRequestedIid = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kPermissionRequestedIid = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr IID kProcessFailedIid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// The runtime's own entry point in EmbeddedBrowserWebView.dll, which Microsoft's loader calls:
// (true, 0 for an installed runtime, user data folder, options, completion handler).
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(bool, int, LPCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           EnvironmentCompletedHandler*);

}  // namespace talvane::platform::webview2
