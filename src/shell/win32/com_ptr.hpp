#pragma once
// An owning COM interface pointer, COM objects that forward a handler
// interface's Invoke to a C++ callable, and the texts COM hands over. With mingw-w64 there is no
// __uuidof for the web view's interfaces, so every query names its IID_
// constant.

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/handles_win32.hpp"

namespace tessaly::shell::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  // Takes over one reference that the caller owns.
  static ComPtr adopt(T* pointer) noexcept {
    ComPtr result;
    result.pointer_ = pointer;
    return result;
  }
  // Adds a reference of its own.
  static ComPtr share(T* pointer) noexcept {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() noexcept {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() noexcept {
    reset();
    return &pointer_;
  }

  // QueryInterface for `iid`; empty when the object does not offer it.
  template <typename U>
  ComPtr<U> query(REFIID iid) const noexcept {
    ComPtr<U> result;
    if (pointer_ != nullptr &&
        FAILED(pointer_->QueryInterface(iid, reinterpret_cast<void**>(result.put())))) {
      result.reset();
    }
    return result;
  }

 private:
  T* pointer_ = nullptr;
};

// COM interfaces have virtual functions and no virtual destructor: an object
// is never deleted through one, only by its own Release, which knows its
// type. The warning about such bases says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for a COM object that implements
// `Interface` (a single chain of interfaces rooted in IUnknown) and answers
// for IUnknown and the IIDs it is given. Objects live on the heap and delete
// themselves with their last reference.
template <typename Interface>
class ComObject : public Interface {
 public:
  template <typename... Iids>
  explicit ComObject(const Iids&... iids) : iids_{iids...}, iid_count_(sizeof...(iids)) {
    static_assert(sizeof...(iids) <= kMaxIids);
  }
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (std::size_t i = 0; i < iid_count_ && !known; ++i) known = IsEqualIID(iid, iids_[i]);
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  static constexpr std::size_t kMaxIids = 4;
  IID iids_[kMaxIids] = {};
  std::size_t iid_count_ = 0;
  ULONG references_ = 1;
};

namespace detail {
template <typename Method>
struct InvokeSignature;
template <typename Interface, typename... Args>
struct InvokeSignature<HRESULT (Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
  template <typename Base>
  class Object final : public ComObject<Interface> {
   public:
    Object(REFIID iid, Function function) : ComObject<Interface>(iid), function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    Function function_;
  };
};
}  // namespace detail

#pragma GCC diagnostic pop

// A handler object (one of the web view's ...Handler interfaces, whose IID
// is `iid`) that calls `function` with Invoke's arguments.
template <typename Handler, typename Function>
ComPtr<Handler> make_handler(REFIID iid, Function&& function) {
  using Signature = detail::InvokeSignature<decltype(&Handler::Invoke)>;
  return ComPtr<Handler>::adopt(
      new typename Signature::template Object<Handler>(iid, typename Signature::Function(std::forward<Function>(function))));
}

// A text that a COM interface hands over (the web view's getters), which
// it allocated with CoTaskMemAlloc: copied and freed; empty for null.
inline std::wstring take_text(LPWSTR text) {
  const platform::win32::CoTaskText owned(text);
  return owned ? std::wstring(owned.get()) : std::wstring();
}

}  // namespace tessaly::shell::win32
