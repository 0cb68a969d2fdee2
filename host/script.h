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
// Writes the host's call log to path, one call a line, and a last line counting the calls the
// log did not keep; false with the reason when a write fails.
bool WriteCallLog(const std::string& path, const HostDiagnostics& diagnostics, std::string* why);

struct ScriptOutcome {
  bool parsed = true;        // false: a line could not be read (nothing after it ran)
  bool lifecycleOk = true;   // every load, create, bind, unbind, release, unload and leak check passed
  int failedSteps = 0;       // actions whose result was a failure or that did not do their work
  std::string firstFailure;  // the first of them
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
  // The 2D document actions (script2d.cpp).
  static bool IsDocument2DAction(const std::string& action);
  bool Document2DAction(const std::vector<std::string>& words, std::string* error);
  // The relaunch actions (scriptrelaunch.cpp).
  static bool IsRelaunchAction(const std::string& action);
  bool RelaunchAction(const std::vector<std::string>& words, std::string* error);
  // The user's edits of documents: drop, delete an entity, copy or remove a layer, lock
  // (scriptedit.cpp).
  static bool IsEditAction(const std::string& action);
  bool EditAction(const std::vector<std::string>& words, std::string* error);
  void Line(const std::string& text);
  // Writes "action -> RESULT"; a failure counts as a failed step and is followed by the host's
  // reasons given since the step began.
  void Result(const std::string& action, HRESULT hr, bool lifecycle = false);
  void StepFailed(const std::string& what);
  void HostReasons();
  ULONG Named(const std::string& name, std::string* error) const;
  Document2D* NamedDocument(const std::string& name, std::string* error);
  // Whether an action has between least and most words; otherwise sets the usage as the error.
  static bool WordCount(size_t n, size_t least, size_t most, const char* usage, std::string* error);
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
  size_t reasonsMark_ = 0;  // the host's reason count when the current step began
};

}  // namespace vhost
