/*
 * Holds one result and text per object and shows them through a single handler shared by all
 * objects, or on standard error when none is installed.
 */
#include "support/statushelper.h"

#include <cstdio>
#include <utility>

namespace {
StatusDisplayHandler& DisplayHandler() {
  // Built on first use, so a handler can be installed even during static initialization.
  static StatusDisplayHandler handler;
  return handler;
}
}  // namespace

CStatusHelper::CStatusHelper() : m_default(eDisplay), m_result(S_OK) {}

CStatusHelper::~CStatusHelper() = default;

// The newest part comes first: "a" then "b" reads "b  a".
void CStatusHelper::AddStatus(const char* text) { m_status = CQELString(text) + kStatusSeparator + m_status.c_str(); }

void CStatusHelper::SetStatus(HRESULT result, const char* text) {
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
