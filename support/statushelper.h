// The status collector: the result and text of the current operation, shown to the user on
// request through the display handler the host installs.
#pragma once

#include <functional>

#include "platform/cstring.h"
#include "platform/export.h"
#include "platform/wintypes.h"
#include "support/qelstring.h"

// The separator the status texts use between their parts: two blanks. Each library and module
// that includes this header hands it out itself.
QEL_EXPORT inline constexpr char kStatusSeparator[] = "  ";

class QEL_EXPORT CStatusHelper {
 public:
  // Whether DisplayStatus shows the text (eDisplay) or keeps it quiet (eNoDisplay).
  enum DefaultStatus { eNoDisplay = 0, eDisplay = 1 };

  CStatusHelper();
  virtual ~CStatusHelper();

  // Stores the default status and empties the text; the result goes back to S_OK.
  QEL_EXPORT_INLINE void Reset(DefaultStatus status) {
    m_default = status;
    m_status = CQELString();
    m_result = S_OK;
  }
  QEL_EXPORT_INLINE void SetStatus(const CQELString& text) { m_status = text; }
  void SetStatus(HRESULT result, const char* text);
  // text, two blanks, then the previous text.
  QEL_EXPORT_INLINE void AddStatus(const CString& text) { AddStatus(static_cast<LPCSTR>(text)); }
  void AddStatus(const char* text);

  // Hands the text (and result) to the display handler when the default status is eDisplay.
  void DisplayStatus() const;

  const CQELString& GetStatus() const { return m_status; }
  HRESULT GetResult() const { return m_result; }
  DefaultStatus GetDefaultStatus() const { return m_default; }

 private:
  CQELString m_status;
  DefaultStatus m_default;
  HRESULT m_result;
};

// What the host shows for DisplayStatus. Without a handler the text goes to standard error.
using StatusDisplayHandler = std::function<void(const char* text, HRESULT result)>;
// Installs the handler and returns the previous one; an empty handler restores the default.
QEL_EXPORT StatusDisplayHandler SetStatusDisplayHandler(StatusDisplayHandler handler);
