#include "module/preferences.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "module/modulemanager.h"
#include "platform/afxstate.h"
#include "platform/kernel.h"
#include "platform/registry.h"

namespace lorimark {
namespace {

constexpr char kDefaultRoot[] = "Software\\Tarrow\\Orlodesk\\4.1\\";

// Reads a value into the four bytes at `field` only when it holds exactly four bytes; a wider
// or narrower value would otherwise fill part of the field or be cut.
void ReadFourBytes(HKEY key, const char* name, void* field) {
  DWORD value = 0;
  if (qel::RegQueryDword(key, name, &value) != ERROR_SUCCESS) return;
  std::memcpy(field, &value, sizeof(value));
}

void WriteDword(HKEY key, const char* name, DWORD value) { qel::RegSetDword(key, name, value); }

}  // namespace

std::string PreferencesRoot() {
  std::optional<std::string> root = qel::GetEnv("QEL_REG_ROOT");
  return root && !root->empty() ? *root : std::string(kDefaultRoot);
}

std::string CapturePreferencesKey() { return PreferencesRoot() + "\\Lorimark"; }
std::string OutlinePreferencesKey() { return PreferencesRoot() + "\\Outline"; }

CapturePreferences LoadCapturePreferences() {
  CapturePreferences prefs;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, CapturePreferencesKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return prefs;
  ReadFourBytes(key, "BackgroundColorMatch", &prefs.backgroundColorMatch);
  ReadFourBytes(key, "GetVerificationPartData", &prefs.partData);
  ReadFourBytes(key, "BackgroundColor", &prefs.backgroundColor);
  RegCloseKey(key);
  return prefs;
}

OutlinePreferences LoadOutlinePreferences() {
  OutlinePreferences prefs;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, OutlinePreferencesKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return prefs;
  ReadFourBytes(key, "Default Feature Angle", &prefs.featureAngle);
  ReadFourBytes(key, "Preserve Colors", &prefs.preserveColors);
  ReadFourBytes(key, "Remove Hidden Lines", &prefs.removeHiddenLines);
  ReadFourBytes(key, "Plane Lines", &prefs.planeLines);
  ReadFourBytes(key, "Line Thickness", &prefs.lineThickness);
  RegCloseKey(key);
  return prefs;
}

void StoreCapturePreferences(const CapturePreferences& prefs) {
  HKEY key = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, CapturePreferencesKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  WriteDword(key, "BackgroundColorMatch", static_cast<DWORD>(prefs.backgroundColorMatch));
  WriteDword(key, "GetVerificationPartData", static_cast<DWORD>(prefs.partData));
  WriteDword(key, "BackgroundColor", prefs.backgroundColor);
  RegCloseKey(key);
}

// --- the module manager's preference fields
// ---------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::ReadPreferences() {
  AFX_MANAGE_STATE(ModuleState());
  CapturePreferences prefs = LoadCapturePreferences();
  // Replaces whatever the members held, with defaults for values that are missing from the
  // registry.
  backgroundColorMatch_ = prefs.backgroundColorMatch;
  backgroundColor_ = prefs.backgroundColor;
  partData_ = prefs.partData;
  return S_OK;
}

HRESULT LorimarkModuleManager::WritePreferences() {
  AFX_MANAGE_STATE(ModuleState());
  CapturePreferences prefs;
  prefs.backgroundColorMatch = backgroundColorMatch_;
  prefs.backgroundColor = backgroundColor_;
  prefs.partData = partData_;
  StoreCapturePreferences(prefs);
  // S_OK says nothing about whether the values were stored, because StoreCapturePreferences
  // reports no failure.
  return S_OK;
}

HRESULT LorimarkModuleManager::ReadOutlinePreferences() {
  AFX_MANAGE_STATE(ModuleState());
  OutlinePreferences prefs = LoadOutlinePreferences();
  featureAngle_ = prefs.featureAngle;
  preserveColors_ = prefs.preserveColors;
  removeHiddenLines_ = prefs.removeHiddenLines;
  planeLines_ = prefs.planeLines;
  lineThickness_ = prefs.lineThickness;
  return S_OK;
}

}  // namespace lorimark
