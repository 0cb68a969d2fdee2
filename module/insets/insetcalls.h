// Small helpers shared by the inset handlers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/comptr.h"
#include "resources/typelib/all.h"

namespace lorimark {

// A face of an in-process object; a success that hands out nothing is CO_E_NOT_SUPPORTED.
template <class T>
HRESULT Face(IUnknown* from, qel::ComPtr<T>& out) {
  HRESULT hr = qel::QueryFace(from, &out);
  if (FAILED(hr)) return hr;
  return out ? hr : CO_E_NOT_SUPPORTED;
}

inline LONG ClampToLong(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Gives a view's window this size, its corner moved by (dx, dy).
inline HRESULT SizeViewWindow(IUnknown* app, ULONG view, LONG dx, LONG dy, LONG width, LONG height) {
  qel::ComPtr<IHostViewWindow> window;
  HRESULT hr = Face(app, window);
  if (FAILED(hr)) return hr;
  LONG x = 0, y = 0, w = 0, h = 0;
  hr = window->GetViewRect(view, &x, &y, &w, &h);
  if (FAILED(hr)) return hr;
  return window->SetViewRect(view, ClampToLong(int64_t{x} + dx), ClampToLong(int64_t{y} + dy), width, height);
}

}  // namespace lorimark
