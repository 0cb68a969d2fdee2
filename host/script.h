// The viewerhost script: one action a line (see host/README.md), run against a ViewerHost. The
// runner writes what each action produced to its report stream.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/prefsaction.h"
#include "host/viewerhost.h"

namespace vhost {

// The demonstration script run when viewerhost gets no script.
const char* DemoScript();
// The module viewerhost loads when the script names none.
std::string DefaultModulePath();
// "S_OK", "E_NOTIMPL", ... or the hexadecimal value.
std::string ResultName(HRESULT hr);

struct ScriptOutcome {
  bool parsed = true;        // false: a line could not be read (nothing after it ran)
  bool lifecycleOk = true;   // every load, create, bind, unbind, release, unload and leak check passed
  int lines = 0;
  std::string error;
};

class ScriptRunner {
 public:
  ScriptRunner(ViewerHost& host, std::ostream& report, std::string defaultModule = DefaultModulePath());
  ScriptOutcome Run(const std::string& script);
  // Where relative file names of the script go (session files, palette views); default: the
  // module's temporary folder.
  void SetOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }

 private:
  bool RunLine(const std::vector<std::string>& words, std::string* error);
  void Line(const std::string& text);
  void Result(const std::string& action, HRESULT hr, bool lifecycle = false);
  ULONG Named(const std::string& name, std::string* error) const;
  std::string OutputPath(const std::string& name) const;
  // Activates the view and sends the capture command; reports the palette and the files made.
  void Capture(const std::string& name, ULONG view, UINT command);
  void SavePaletteViews(bool all, const std::string& folder);
  // Command 187 with the dialog steps; reports the result, the pictures and what was stored.
  void Preferences(const std::vector<PrefsStep>& steps, const std::string& pngPath);

  ViewerHost& host_;
  std::ostream& report_;
  std::string defaultModule_;
  std::map<std::string, ULONG> names_;
  std::string outputFolder_;
  ScriptOutcome outcome_;
};

}  // namespace vhost
