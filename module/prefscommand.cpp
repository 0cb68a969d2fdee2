// The Preferences command: the capture preferences dialog, and what OK keeps.
#include <new>

#include "controls/capturprefsdlg.h"
#include "module/lorimarkapp.h"
#include "module/modulemanager.h"
#include "module/preferences.h"
#include "platform/afxstate.h"
#include "platform/registry.h"

namespace lorimark {
namespace {

// The registry holds exactly the three values: a write that did not land shows here, as the
// writer itself reports nothing.
HRESULT CheckStored(const CapturePreferences& prefs) {
  HKEY key = 0;
  LSTATUS rc = RegOpenKeyExA(HKEY_CURRENT_USER, CapturePreferencesKey().c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  struct Expected {
    const char* name;
    DWORD value;
  } expected[] = {
      {"BackgroundColorMatch", static_cast<DWORD>(prefs.backgroundColorMatch)},
      {"GetVerificationPartData", static_cast<DWORD>(prefs.partData)},
      {"BackgroundColor", prefs.backgroundColor},
  };
  HRESULT hr = S_OK;
  for (const Expected& e : expected) {
    DWORD stored = 0;
    DWORD type = 0;
    rc = qel::RegQueryDword(key, e.name, &stored, &type);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || stored != e.value) {
      hr = HRESULT_FROM_WIN32(ERROR_CANTWRITE);
      break;
    }
  }
  RegCloseKey(key);
  return hr;
}

}  // namespace

HRESULT LorimarkModuleManager::OnCapturePreferences() {
  return Guarded([&]() -> HRESULT {
    CCapturePrefsDlg dlg(nullptr);
    dlg.m_bBackgroundColorMatch = backgroundColorMatch_;
    dlg.m_bGetVerificationPartData = partData_;
    dlg.m_clrBackground = backgroundColor_;
    // Cancel, Escape, Close or a dialog that could not be made keep everything as it was.
    if (dlg.DoModal() != IDOK) return S_OK;
    backgroundColorMatch_ = dlg.m_bBackgroundColorMatch;
    partData_ = dlg.m_bGetVerificationPartData;
    backgroundColor_ = dlg.m_clrBackground;
    WritePreferences();
    // The preferences hold for this session either way; the caller learns when they were not
    // stored for the next one.
    CapturePreferences stored;
    stored.backgroundColorMatch = backgroundColorMatch_;
    stored.partData = partData_;
    stored.backgroundColor = backgroundColor_;
    return CheckStored(stored);
  });
}

}  // namespace lorimark
