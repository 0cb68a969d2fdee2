/*
 * Holds the text and result of an operation and shows them through one handler shared by all
 * helpers, or on standard error when none is installed.
 */
#include "support/statushelper.h"

#include <cstdio>
#include <utility>

const char kStatusSeparator[] = "  ";

namespace {
StatusDisplayHandler& DisplayHandler() {
  // Built on first use, so a static initialiser elsewhere can already install a handler.
  static StatusDisplayHandler handler;
  return handler;
}
}  // namespace

CStatusHelper::CStatusHelper() : m_default(eDisplay), m_result(S_OK) {}

CStatusHelper::~CStatusHelper() = default;

void CStatusHelper::Reset(DefaultStatus status) {
  m_default = status;
  m_status = CQELString();
  m_result = S_OK;
}

void CStatusHelper::SetStatus(const CQELString& text) { m_status = text; }

void CStatusHelper::AddStatus(const CString& text) { AddStatus(static_cast<LPCSTR>(text)); }

void CStatusHelper::AddStatus(const char* text) {
  // Newest text goes first; with no earlier text the separator still follows it.
  m_status = CQELString(text) + kStatusSeparator + m_status.c_str();
}

void CStatusHelper::SetStatus(HRESULT result, const char* text) {
  // The text-only overload leaves the result alone.
  m_result = result;
  m_status = text;
}

void CStatusHelper::DisplayStatus() const {
  if (m_default != eDisplay) return;
  const StatusDisplayHandler& handler = DisplayHandler();
  if (handler) {
    handler(m_status.c_str(), m_result);
  } else {
    std::fprintf(stderr, "%s\n", m_status.c_str());
  }
}

StatusDisplayHandler SetStatusDisplayHandler(StatusDisplayHandler handler) {
  return std::exchange(DisplayHandler(), std::move(handler));
}
