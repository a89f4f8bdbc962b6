#pragma once
// Owning holders for what COM hands out, and the host's own handler objects.
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/webview2/abi.h"

namespace talvane::platform::webview2 {

// Holds one reference to a COM object and releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  // Takes a new reference to `object`, as a handler must keep what it is given.
  void keep(T* object) {
    if (object) object->AddRef();
    reset();
    pointer_ = object;
  }
  // For out-parameters: the callee's reference becomes ours.
  T** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc, freed (and first wiped) here.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() {
    if (!text_) return;
    SecureZeroMemory(text_, view().size() * sizeof(wchar_t));
    CoTaskMemFree(text_);
  }
  LPWSTR* put() { return &text_; }
  std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

 private:
  LPWSTR text_ = nullptr;
};

// COM's reference counting and QueryInterface for an object of the host's that implements one
// interface, known to COM by `iid`. Made with one reference; the last Release deletes it.
template <class Self, class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  explicit ComObject(const IID& iid) : iid_(iid) {}

 private:
  IID iid_;
  std::atomic<ULONG> references_{1};
};

// A handler object of the host's around one function.
template <class First, class Second>
class Callback final : public ComObject<Callback<First, Second>, Handler<First, Second>> {
 public:
  using Function = std::function<HRESULT(First, Second)>;

  // Made with one reference, which the caller releases once it has handed the handler on.
  static Callback* make(const IID& iid, Function function) { return new Callback(iid, std::move(function)); }

  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override { return function_(first, second); }

 private:
  Callback(const IID& iid, Function function)
      : ComObject<Callback, Handler<First, Second>>(iid), function_(std::move(function)) {}

  Function function_;
};

// Registers a handler with `add` (which takes its own reference), lets go of ours and returns
// what `add` returned.
template <class First, class Second, class Add>
auto with_handler(const IID& iid, std::function<HRESULT(First, Second)> function, Add add) {
  auto* handler = Callback<First, Second>::make(iid, std::move(function));
  auto result = add(handler);
  handler->Release();
  return result;
}

}  // namespace talvane::platform::webview2
