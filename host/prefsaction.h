// The `prefs` action: the module's capture preferences dialog (command 187) driven by a short
// script of user input, pictures of the screen taken while it shows, and the preferences the
// module left in the registry afterwards.
#pragma once

#include <string>
#include <vector>

#include "host/viewerhost.h"

namespace vhost {

// One thing the user does to the dialog. Steps name their targets, not screen points: a step
// finds its window when it is reached, from the windows as they are then.
struct PrefsStep {
  enum class Kind { Click, Key, Render };
  Kind kind = Kind::Click;
  UINT control = 0;  // Click: the dialog control's identifier
  UINT key = 0;      // Key: the virtual key
  std::string text;  // the step as written, for the report
};

// Steps separated by ";" or line ends, "#" lines are comments:
//   click ok|cancel|match|partdata|colour|color|ID     key NAME|CODE     render
// Key names: left right up down return enter escape esc tab space. False with a message when a
// step cannot be read.
bool ParsePrefsSteps(const std::string& text, std::vector<PrefsStep>* steps, std::string* error);

// "root\Lorimark" below HKEY_CURRENT_USER, the root as the module composes it.
std::string CapturePreferencesKeyPath();

struct StoredPreference {
  std::string name;      // "BackgroundColorMatch", "BackgroundColor", "GetVerificationPartData"
  bool present = false;  // stored with exactly four bytes
  DWORD value = 0;
};
std::vector<StoredPreference> ReadStoredPreferences();

struct PrefsPicture {
  std::string path;
  int32_t width = 0;
  int32_t height = 0;
  bool popup = false;    // a window the dialog owns (the colour popup) was on the picture
  bool written = false;  // false: no dialog to picture, or the file could not be written
};

struct PrefsOutcome {
  HRESULT result = S_OK;    // what command 187 returned
  size_t stepsReached = 0;  // steps whose input was given before the dialog ended
  std::string stepError;    // a step whose target was not there; the steps after it were dropped
  std::vector<PrefsPicture> pictures;
};

// Installs the steps as the input script and sends command 187 to the bound module manager.
// Every render step writes a picture of the dialog and the windows it owns: the first to
// pngPath, later ones to pngPath with "-2", "-3", ... before the extension. Without render
// steps, one picture of the dialog as it last showed before it ended goes to pngPath. Input left
// over when the dialog ends is dropped.
PrefsOutcome RunPreferencesDialog(ViewerHost& host, const std::vector<PrefsStep>& steps, const std::string& pngPath);

}  // namespace vhost
