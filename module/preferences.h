// The capture preferences and the outline drawing settings, kept per user in the registry
// below HKEY_CURRENT_USER.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lorimark {

// The registry root: "QEL_REG_ROOT" when set and not empty, else the product's own root.
std::string PreferencesRoot();
// The root followed by "\Lorimark" and by "\Outline".
std::string CapturePreferencesKey();
std::string OutlinePreferencesKey();

struct CapturePreferences {
  BOOL backgroundColorMatch = 1;        // "BackgroundColorMatch"
  COLORREF backgroundColor = 0xFFFFFF;  // "BackgroundColor"
  BOOL partData = 1;                    // "GetVerificationPartData"
};

struct OutlinePreferences {
  float featureAngle = 15.0f;  // "Default Feature Angle"
  BOOL preserveColors = 1;     // "Preserve Colors"
  BOOL removeHiddenLines = 1;  // "Remove Hidden Lines"
  BOOL planeLines = 0;         // "Plane Lines"
  INT lineThickness = 1;       // "Line Thickness"
};

// Each starts from the defaults; a value is taken only when it is stored with exactly four
// bytes (of any type), otherwise its default stays. A missing key gives all defaults.
CapturePreferences LoadCapturePreferences();
OutlinePreferences LoadOutlinePreferences();
// Creates the key when needed and writes the three values as REG_DWORD; a failure is silent.
void StoreCapturePreferences(const CapturePreferences& prefs);

}  // namespace lorimark
