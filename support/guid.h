// A GUID with its two text forms:
//  - the standard form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex;
//  - a base-32 form: the 16 bytes in their persisted order (first three fields little-endian)
//    written as 26 characters of the RFC 4648 alphabet "A".."Z", "2".."7", most significant
//    bit first, without padding; short enough for file and key names, case-insensitive safe.
#pragma once

#include "platform/export.h"
#include "platform/wintypes.h"
#include "support/qelstring.h"

class QEL_EXPORT CGuid {
 public:
  CGuid();  // the null GUID
  explicit CGuid(REFGUID guid);
  virtual ~CGuid();

  QEL_EXPORT_INLINE const GUID& GetGuid() const { return m_guid; }
  // The base-32 form when the argument is non-zero, else the standard form.
  QEL_EXPORT_INLINE const CQELString& GetString(int base32) const { return base32 ? m_base32 : m_string; }
  QEL_EXPORT_INLINE const CQELString& GetBase32String() const { return m_base32; }

 private:
  GUID m_guid;
  CQELString m_string;
  CQELString m_base32;
};
