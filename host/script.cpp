/*
 * Drives a viewer host from a line-based script and writes a plain text report of what happened.
 * Run splits a line into words, RunLine picks the action and calls the host, and the outcome goes
 * through Result, which prints it and counts failures. A mistake in the script stops the run,
 * while a failed host call is counted and the script goes on. Names given to views and documents
 * map to host handles that later lines look up, so an open has to come before its uses. The run
 * ends with the host shut down and checked for leaks, even after a script error.
 */
#include "host/script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/prefsaction.h"
#include "host/reconcile.h"

namespace vhost {
namespace {

// Splits on spaces and tabs outside double quotes. Quotes are dropped and may start inside a word,
// so layers="A B" is the one word layers=A B. There is no escape for a quote character, and a
// quote left open runs to the end of the line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Set once a word has begun, even if it holds no characters, so "" yields an empty word while a
  // run of blanks yields none.
  bool any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Reads a whole unsigned number no larger than limit and leaves value untouched on failure. Base 0
// takes the base from the prefix: 197 is decimal, 0xC5 is the same number in hexadecimal, and 010
// is octal 8.
bool ParseNumber(const std::string& text, unsigned long long limit, unsigned long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success, so a value left
  // by an earlier call would look like a failure here.
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The end pointer must have reached the terminator, which refuses both "12x" and text without
  // digits. The minus sign needs its own test because strtoull accepts it and wraps the value
  // round to a huge positive one.
  if (errno != 0 || *end != 0 || v > limit || text[0] == '-') return false;
  *value = v;
  return true;
}

// Takes RRGGBB without a prefix. The added 0x forces hexadecimal, so 101010 is not read as decimal
// nor 010101 as octal. For 202040 the bytes are red 0x20, green 0x20 and blue 0x40; RGB stores red
// lowest, giving the COLORREF 0x00402020.
bool ParseColour(const std::string& text, COLORREF* colour) {
  unsigned long long v = 0;
  if (text.size() != 6 || !ParseNumber("0x" + text, 0xFFFFFF, &v)) return false;
  *colour = RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
  return true;
}

// The module's temporary folder: "TMP", else "TMPDIR", else /tmp.
std::string TempFolder() {
  // A variable that is set but empty counts as not set, otherwise paths built from it would start
  // at the root.
  for (const char* name : {"TMP", "TMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}

// "name: N bytes" or "name: not there".
std::string FileNote(const std::string& path) {
  // The error_code overload keeps a missing file from throwing; whatever error comes back is
  // reported as "not there".
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return path + (ec ? std::string(": not there") : ": " + std::to_string(size) + " bytes");
}

// Reads a whole finite number and leaves value untouched on failure. strtod also accepts "inf" and
// "nan" and returns infinity on overflow, so the finite test is what keeps these out of the camera
// settings.
bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != 0 || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

// The script is order dependent: the select lines count on the palette entries added by the two
// captures, and the reopen steps count on the files saved earlier. The raw string keeps quotes and
// line breaks as they are; its lines go through the same parser as a user's script, so a new line
// here must follow the same quoting rules.
const char* DemoScript() {
  return R"(# The built-in demonstration: bind the module, look at what it merged, drive its commands.
report Loading the module, registering it and binding its module manager
module
register
create
bind
menus
toolbars
report A 3D view of two models
open3d bracket Bracket.prt Bolt.prt bg=202040
state
capture bracket
captureoutline bracket
report The capture preferences: open the colour popup, picture it, pick cyan, OK
prefs "click colour; render; key left; key return; click ok" preferences.png
report A 2D markup document with a base and a markup layer; both annotations pasted onto it
open2d sheet "Sheet 1" layers=Base,Markup
state
select 0
paste
select 1
paste
entities sheet
keys sheet
render sheet page.png
outlineall
render sheet page-outline.png
restoreall
render sheet page-restored.png
savepalette selected
savepalette all
save sheet
activate bracket
save bracket 0
load
savesession demo.qhs
save2d sheet sheet.q2d
close sheet
close bracket
loadsession demo.qhs
report The 2D document reopened from its file
open2dfile sheet sheet.q2d
entities sheet
render sheet page-reopened.png
report Relaunch: the first inset reopens its 3D view (the open view of the same models closes), sized to the inset
activateinset sheet 2 1
png3d launched relaunched.png
report The model turned in the relaunched view and the inset updated from it
turn launched yaw=60 pitch=15
updatesource
entities sheet
render sheet page-updated.png
report Drag and drop: the second palette entry (with its outline) dropped at screen (503, 461), the sheet window's client point (400, 400)
activate sheet
select 1
drop 503 461
report Over a locked sheet the drag shows no drop, and nothing is pasted
lock sheet on
drop 503 461
lock sheet off
report The user deletes the relaunched inset: its reconcile entry goes, the launch ends and the update menu with it
deleteentity sheet 2 2
menus
report The insets shown as outlines, then the markup layer copied: the copy's insets record outline display and are drawn as outlines
command 190
copylayer sheet 2 "Markup copy"
entities sheet
render sheet page-final.png
report The page-loader face: its fixed answers, and its empty loader outline drawn into a loadee
loader
report Taking the module down again
unbind
release
canunload
unload
leakcheck
)";
}

// QEL_MODULE_DIR has to be defined as a quoted string, as it is used directly as a string literal.
// Without it the result is a bare file name with no folder.
std::string DefaultModulePath() {
#ifdef QEL_MODULE_DIR
  return std::string(QEL_MODULE_DIR) + "/Lorimark.so";
#else
  return "Lorimark.so";
#endif
}

// Gives the symbolic name of a listed code and the HexResult text for others, so a code missing
// from the table still shows up in the report.
std::string ResultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* text;
  };
  static const Name names[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_HANDLE, "E_HANDLE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {CO_E_NOT_SUPPORTED, "CO_E_NOT_SUPPORTED"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
  };
  for (const Name& n : names)
    if (n.hr == hr) return n.text;
  return HexResult(hr);
}

// Writes one line per logged call: the method, its detail if there is one, and the injected result
// when it was not S_OK. An existing file is replaced. On failure it returns false and stores the
// reason in why, which must not be null.
bool WriteCallLog(const std::string& path, const HostDiagnostics& diagnostics, std::string* why) {
  // Cleared first so that an old error is not given as the reason; EIO stands in when the stream
  // fails without setting errno.
  errno = 0;
  std::ofstream calls(path, std::ios::trunc);
  if (!calls) {
    *why = std::strerror(errno ? errno : EIO);
    return false;
  }
  for (const CallRecord& c : diagnostics.Calls()) {
    calls << c.method;
    if (!c.detail.empty()) calls << " " << c.detail;
    if (c.injected != S_OK) calls << " => injected " << ResultName(c.injected);
    calls << "\n";
  }
  // Says how many calls are missing, so that a log cut at the limit is not taken for a complete
  // one.
  if (diagnostics.DroppedCalls() > 0)
    calls << "... " << diagnostics.DroppedCalls() << " more calls not logged (the log keeps the first "
          << HostDiagnostics::kMaxCalls << ")\n";
  // The stream buffers its output, so an error such as a full disk may appear only when the buffer
  // is written out. The state is therefore tested after flush and close, not after the last line.
  calls.flush();
  calls.close();
  if (calls.fail()) {
    *why = std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

// The stream is held by reference, as streams cannot be copied, so it must outlive the runner.
// defaultModule is what a module line without a path loads.
ScriptRunner::ScriptRunner(ViewerHost& host, std::ostream& report, std::string defaultModule)
    : host_(host), report_(report), defaultModule_(std::move(defaultModule)) {}

void ScriptRunner::Line(const std::string& text) { report_ << text << "\n"; }

// Common end of a step that yields an HRESULT. FAILED is true only for negative codes, so S_FALSE
// is printed but does not count as a failure. With lifecycle set, a failure also clears the
// outcome's lifecycle flag.
void ScriptRunner::Result(const std::string& action, HRESULT hr, bool lifecycle) {
  Line(action + " -> " + ResultName(hr));
  if (!FAILED(hr)) return;
  if (lifecycle) outcome_.lifecycleOk = false;
  StepFailed(action);
  HostReasons();
}

// Counts a failure without stopping the script. The old count is compared before it goes up, so
// only the first failure is remembered, with the number of the script line being run.
void ScriptRunner::StepFailed(const std::string& what) {
  if (outcome_.failedSteps++ == 0) outcome_.firstFailure = "line " + std::to_string(outcome_.lines) + ": " + what;
}

// Prints the host's reasons that were added since the mark, then moves the mark, so a second call
// in the same step does not repeat them.
void ScriptRunner::HostReasons() {
  const HostDiagnostics& d = host_.Diagnostics();
  // The count can be larger than the list, as later reasons are counted but not stored. With mark
  // 98, 100 stored and a count of 105, entries 98 and 99 are printed, followed by "5 more reasons
  // not kept". With the mark at 103 nothing is listed and the note says 2.
  const size_t kept = std::min(d.ReasonCount(), d.Reasons().size());
  for (size_t i = std::min(reasonsMark_, kept); i < kept; ++i) Line("  host: " + d.Reasons()[i]);
  if (d.ReasonCount() > kept && d.ReasonCount() > reasonsMark_)
    Line("  host: " + std::to_string(d.ReasonCount() - std::max(reasonsMark_, kept)) + " more reasons not kept");
  reasonsMark_ = d.ReasonCount();
}

// Zero is the "not found" answer, with error filled in. Callers depend on zero never being stored
// as a handle, which is why open3d records a name only for a nonzero view.
ULONG ScriptRunner::Named(const std::string& name, std::string* error) const {
  auto it = names_.find(name);
  if (it == names_.end()) {
    *error = "no view or document is named \"" + name + "\"";
    return 0;
  }
  return it->second;
}

// n counts the action word too: an action with one argument asks for 2 to 2.
bool ScriptRunner::WordCount(size_t n, size_t least, size_t most, const char* usage, std::string* error) {
  if (n < least || n > most) {
    *error = std::string("usage: ") + usage;
    return false;
  }
  return true;
}

// Returns null with error set in both failing cases: the name is unknown, or its handle is not a
// 2D document.
Document2D* ScriptRunner::NamedDocument(const std::string& name, std::string* error) {
  ULONG handle = Named(name, error);
  if (handle == 0) return nullptr;
  Document2D* d = host_.Document(handle);
  if (!d) *error = name + " is not a 2D document";
  return d;
}

// A name starting with a slash is used as it stands. Others go under the output folder, or under
// the temporary folder when none is set: page.png with the folder /out becomes /out/page.png.
std::string ScriptRunner::OutputPath(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return (outputFolder_.empty() ? TempFolder() : outputFolder_) + "/" + name;
}

// Activates the view, sends the capture command and judges it by the palette as well as by its
// result. A failed activation is only printed, and the command is still sent.
void ScriptRunner::Capture(const std::string& name, ULONG view, UINT command) {
  // Both counts are taken before activation, so the later comparison covers what activation and
  // the command did together.
  const size_t shown = host_.Context().statusTexts.size();
  const size_t before = host_.Palette()->Count();
  HRESULT activated = host_.Activate(view);
  if (FAILED(activated)) Line("  activate " + name + " -> " + ResultName(activated));
  Result(std::string(command == 196 ? "capture with outline " : "capture ") + name + ": command " +
             std::to_string(command),
         host_.SendCommand(command));
  const auto& texts = host_.Context().statusTexts;
  for (size_t i = shown; i < texts.size(); ++i) Line("  status shown: " + texts[i]);
  Line("  palette entries: " + std::to_string(before) + " -> " + std::to_string(host_.Palette()->Count()));
  // A command can return success and still add nothing, so the missing entry counts as a failure
  // of its own. The temporary folder is checked here because the picture files noted below are
  // looked for there.
  if (host_.Palette()->Count() <= before) {
    StepFailed("capture " + name + " added nothing to the palette");
    std::error_code ec;
    if (!std::filesystem::is_directory(TempFolder(), ec))
      Line("  the temporary folder " + TempFolder() + " (TMP) does not exist");
    HostReasons();
  }
  Line("  " + FileNote(TempFolder() + "/capture.png"));
  if (command == 196) Line("  " + FileNote(TempFolder() + "/outline.cgm"));
}

// Runs the dialog with the given steps, then reports how far they got, the pictures taken and the
// preferences now stored. A picture that was not written counts as a failed step even if the
// dialog itself succeeded.
void ScriptRunner::Preferences(const std::vector<PrefsStep>& steps, const std::string& pngPath) {
  const PrefsOutcome outcome = RunPreferencesDialog(host_, steps, pngPath);
  Result("preferences dialog: command 187", outcome.result);
  Line("  dialog steps given: " + std::to_string(outcome.stepsReached) + " of " + std::to_string(steps.size()));
  if (!outcome.stepError.empty()) Line("  stopped at " + outcome.stepError);
  for (const PrefsPicture& p : outcome.pictures) {
    if (!p.written) {
      Line("  picture " + p.path + ": not written" + (p.width == 0 ? " (no dialog on the screen)" : ""));
      StepFailed("picture " + p.path + " not written");
      continue;
    }
    Line("  picture " + FileNote(p.path) + ", " + std::to_string(p.width) + " x " + std::to_string(p.height) +
         (p.popup ? ", dialog and popup" : ", dialog"));
  }
  // The registry reads the doubled separator of the default root as one; so does the report.
  std::string key = CapturePreferencesKeyPath();
  // Erases one backslash of a pair and searches again from the start, so a longer run also shrinks
  // to a single one.
  for (size_t at; (at = key.find("\\\\")) != std::string::npos;) key.erase(at, 1);
  std::string text = "  stored under HKEY_CURRENT_USER\\" + key + ":";
  for (const StoredPreference& v : ReadStoredPreferences()) {
    // Sixteen characters hold both forms: 0x with eight digits is 10, and the largest 32-bit
    // decimal is also 10, plus the terminator.
    char value[16];
    std::snprintf(value, sizeof value, v.name == "BackgroundColor" ? "0x%08X" : "%u", static_cast<unsigned>(v.value));
    text += " " + v.name + "=" + (v.present ? std::string(value) : std::string("(none)"));
  }
  Line(text);
}

// Saves the selected entry or the whole palette through the module's own command, with the file
// dialogs answered in advance.
void ScriptRunner::SavePaletteViews(bool all, const std::string& folder) {
  FileDialogScript& dialogs = host_.Context().fileDialogs;
  // One answer is queued per expected dialog: the palette's entry count when saving all, else one.
  const size_t count = all ? host_.Palette()->Count() : 1;
  std::error_code ec;
  // An error here is not reported at this point; a folder that could not be made shows later as
  // files that are "not there".
  std::filesystem::create_directories(folder, ec);
  // Answers left by earlier filedialog lines would otherwise be used before these. The second
  // clear, after the command, keeps unused ones from reaching a later step.
  dialogs.ClearAnswers();
  for (size_t i = 0; i < count; ++i) dialogs.AnswerOkInto(folder);
  const size_t shownBefore = dialogs.Shown().size();
  const UINT command = all ? 208 : 207;
  Result(std::string("save palette view") + (all ? "s (all)" : " (selected)") + ": command " + std::to_string(command),
         host_.SendCommand(command));
  dialogs.ClearAnswers();
  for (size_t i = shownBefore; i < dialogs.Shown().size(); ++i) {
    const FileDialogRecord& r = dialogs.Shown()[i];
    Line("  dialog \"" + r.request.title + "\" filter \"" + r.request.filter + "\" name \"" + r.request.defaultName +
         "\" extension \"" + r.request.defaultExt + "\"");
    if (r.button == IDOK) {
      std::string path = r.path;
      // The path is looked up with the dialog's default extension when it has none. The extension
      // is appended unchanged, with no dot added.
      if (std::filesystem::path(path).extension().empty()) path += r.request.defaultExt;
      Line("    " + FileNote(path));
    }
  }
}

// Runs the script line by line and returns the collected outcome. Blank lines and lines whose
// first word starts with # are skipped but still counted, so reported line numbers match the text.
ScriptOutcome ScriptRunner::Run(const std::string& script) {
  outcome_ = ScriptOutcome{};
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    ++outcome_.lines;
    // getline leaves the carriage return of a file with CRLF line ends, and it would become part
    // of the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    // Reasons recorded before this line are passed over, so a failure here lists just those that
    // arose during its own step.
    reasonsMark_ = host_.Diagnostics().ReasonCount();
    std::string error;
    // False means that the line could not be understood or carried out as written. The rest is not
    // run, as later lines may depend on it.
    if (!RunLine(words, &error)) {
      outcome_.parsed = false;
      outcome_.error = "line " + std::to_string(outcome_.lines) + ": " + error;
      Line("error: " + outcome_.error);
      break;
    }
  }
  // A script is a whole session: the host is taken down and must leave nothing behind.
  host_.Shutdown();
  // Checked after the shutdown, when nothing should be left alive. A leak clears the lifecycle
  // flag but is not counted as a failed step.
  const std::string leaks = host_.LeakCheck();
  if (leaks.empty()) {
    Line("teardown: no leaks");
  } else {
    Line("teardown: leaks found\n" + leaks);
    outcome_.lifecycleOk = false;
  }
  if (outcome_.failedSteps > 0)
    Line("failed steps: " + std::to_string(outcome_.failedSteps) + " (first: " + outcome_.firstFailure + ")");
  return outcome_;
}

// Carries out one line; w must hold at least the action word. It returns false with error set for
// a mistake in the script, such as a wrong word count or an unknown name. A host call that fails
// is reported and still returns true.
bool ScriptRunner::RunLine(const std::vector<std::string>& w, std::string* error) {
  const std::string& action = w[0];
  const size_t n = w.size();
  auto needs = [&](size_t least, size_t most, const char* usage) { return WordCount(n, least, most, usage, error); };

  if (action == "report") {
    std::string text;
    // The words are joined with single spaces, so quotes and repeated blanks of the original line
    // do not reach the report.
    for (size_t i = 1; i < n; ++i) text += (i > 1 ? " " : "") + w[i];
    Line("# " + text);
  } else if (action == "module") {
    if (!needs(1, 2, "module [PATH]")) return false;
    const std::string path = n == 2 ? w[1] : defaultModule_;
    Result("module " + path, host_.LoadModule(path), true);
  } else if (action == "register") {
    if (!needs(1, 1, "register")) return false;
    Result("register module (DllRegisterServer)", host_.RegisterModule(), true);
  } else if (action == "create") {
    if (!needs(1, 1, "create")) return false;
    // Called on its own line because the text below reads the handle that this call creates, and
    // the order in which arguments are evaluated is not fixed.
    HRESULT hr = host_.CreateModuleManager();
    Result("create module manager (handle " + std::to_string(host_.ModuleSite()) + ")", hr, true);
  } else if (action == "bind") {
    if (!needs(1, 1, "bind")) return false;
    Result("bind", host_.BindModule(), true);
  } else if (action == "unbind") {
    if (!needs(1, 1, "unbind")) return false;
    Result("unbind", host_.UnbindModule(), true);
  } else if (action == "release") {
    if (!needs(1, 1, "release")) return false;
    Result("release module manager", host_.ReleaseModuleManager(), true);
  } else if (action == "canunload") {
    if (!needs(1, 1, "canunload")) return false;
    HRESULT hr = host_.CanUnloadNow();
    Result("DllCanUnloadNow", hr);
    // S_FALSE is the answer while objects are still alive. It is not a failure code, so Result
    // lets it pass and the flag has to be cleared here.
    if (hr != S_OK) outcome_.lifecycleOk = false;
  } else if (action == "unload") {
    if (!needs(1, 1, "unload")) return false;
    // Code with live objects stays loaded: unloading it would leave them dangling.
    if (host_.CanUnloadNow() != S_OK) {
      Line("unload -> refused, the module still has live objects");
      outcome_.lifecycleOk = false;
    } else {
      const bool freed = host_.UnloadModule();
      Line(std::string("unload -> ") + (freed ? "unloaded" : "failed"));
      if (!freed) outcome_.lifecycleOk = false;
    }
  } else if (action == "leakcheck") {
    if (!needs(1, 1, "leakcheck")) return false;
    std::string text = "live host objects:";
    for (const LiveHostObject& o : LiveHostObjects(&host_.Context()))
      text += " " + o.kind + "(" + std::to_string(o.references) + ")";
    Line(text);
    Line(std::string("module ") + (host_.ModuleLoaded() ? "still loaded" : "unloaded"));
  } else if (action == "open3d") {
    // Options are told apart by their prefix and may stand in any order; other words are taken as
    // models. The limit of 64 includes the action and the name.
    if (!needs(2, 64, "open3d NAME [MODEL ...] [bg=RRGGBB] [size=WxH] [yaw=D] [pitch=D] [zoom=F]")) return false;
    View3DState state;
    std::vector<std::string>& models = state.models;
    COLORREF& bg = state.background;
    for (size_t i = 2; i < n; ++i) {
      // Points at the camera field that the option sets, or is null for other words. rfind from
      // position 0 is a "starts with" test.
      double* camera = w[i].rfind("yaw=", 0) == 0     ? &state.camera.yaw
                       : w[i].rfind("pitch=", 0) == 0 ? &state.camera.pitch
                       : w[i].rfind("zoom=", 0) == 0  ? &state.camera.zoom
                                                      : nullptr;
      if (w[i].rfind("bg=", 0) == 0) {
        if (!ParseColour(w[i].substr(3), &bg)) {
          *error = "bad colour " + w[i];
          return false;
        }
      } else if (camera) {
        // The value begins after the equals sign: yaw=60 gives 60. Angles may go up to a million
        // degrees either way, while zoom must lie between 0.001 and 1000, which rules out zero and
        // negative scales.
        if (!ParseDouble(w[i].substr(w[i].find('=') + 1), camera) || std::fabs(*camera) > 1e6 ||
            (camera == &state.camera.zoom && !(*camera >= 1e-3 && *camera <= 1e3))) {
          *error = "bad camera setting " + w[i];
          return false;
        }
      } else if (w[i].rfind("size=", 0) == 0) {
        const std::string size = w[i].substr(5);
        const size_t x = size.find('x');
        unsigned long long width = 0, height = 0;
        // The split is at the first x: 640x480 gives 640 and 480, each from 1 to 8192. A
        // hexadecimal width is refused, since 0x280x480 would split into 0 and 280x480.
        if (x == std::string::npos || !ParseNumber(size.substr(0, x), 8192, &width) ||
            !ParseNumber(size.substr(x + 1), 8192, &height) || width == 0 || height == 0) {
          *error = "bad size " + w[i];
          return false;
        }
        state.width = static_cast<LONG>(width);
        state.height = static_cast<LONG>(height);
      } else {
        models.push_back(w[i]);
      }
    }
    ULONG view = 0;
    HRESULT hr = host_.Open3DView(state, &view);
    // Recorded whenever a handle came back, whatever the result says. Opening again under the same
    // name makes the name stand for the new view.
    if (view != 0) names_[w[1]] = view;
    bool unread = false;
    if (View3D* v = host_.View(view)) {
      for (const std::string& e : v->ModelErrors()) Line("  model not read: " + e);
      unread = !v->ModelErrors().empty();
    }
    Result("open3d " + w[1] + " (handle " + std::to_string(view) + ")", hr);
    // An unreadable model does not have to make the open fail, so it is counted separately to keep
    // it from passing unnoticed.
    if (unread) StepFailed("open3d " + w[1] + ": a model was not read");
  } else if (IsDocument2DAction(action)) {
    if (!Document2DAction(w, error)) return false;
  } else if (IsRelaunchAction(action)) {
    if (!RelaunchAction(w, error)) return false;
  } else if (IsEditAction(action)) {
    if (!EditAction(w, error)) return false;
  } else if (action == "activate" || action == "close") {
    if (!needs(2, 2, "activate|close NAME")) return false;
    ULONG handle = Named(w[1], error);
    if (handle == 0) return false;
    if (action == "activate") {
      Result("activate " + w[1], host_.Activate(handle));
    } else {
      Result("close " + w[1], host_.Close(handle));
      // The name goes whatever the result was, so a later line using it ends the script as an
      // unknown name.
      names_.erase(w[1]);
    }
  } else if (action == "command") {
    if (!needs(2, 2, "command ID")) return false;
    unsigned long long id = 0;
    if (!ParseNumber(w[1], 0xFFFF, &id)) {
      *error = "bad command identifier " + w[1];
      return false;
    }
    // Remembers how many status texts there were, so that only those added by this command are
    // printed.
    const size_t shown = host_.Context().statusTexts.size();
    Result("command " + w[1], host_.SendCommand(static_cast<UINT>(id)));
    const auto& texts = host_.Context().statusTexts;
    for (size_t i = shown; i < texts.size(); ++i) Line("  status shown: " + texts[i]);
  } else if (action == "state") {
    std::vector<UINT> ids;
    for (size_t i = 1; i < n; ++i) {
      unsigned long long id = 0;
      if (!ParseNumber(w[i], 0xFFFF, &id)) {
        *error = "bad command identifier " + w[i];
        return false;
      }
      ids.push_back(static_cast<UINT>(id));
    }
    // Without arguments the module's own commands are queried. A query that fails shows its code
    // beside the state but does not count as a failed step.
    if (ids.empty()) ids = host_.ModuleCommandIds();
    std::string text = "command states:";
    for (UINT id : ids) {
      CommandState s = host_.QueryCommand(id);
      text += " " + std::to_string(id) + (s.enabled ? "=on" : "=off");
      if (FAILED(s.result)) text += "(" + ResultName(s.result) + ")";
    }
    Line(text);
  } else if (action == "menus") {
    if (!needs(1, 1, "menus")) return false;
    report_ << host_.MenuReport();
  } else if (action == "toolbars") {
    if (!needs(1, 1, "toolbars")) return false;
    report_ << host_.ToolbarReport();
    for (const DefaultToolbar& t : host_.ReadDefaultToolbars()) {
      std::string text = "default toolbar \"" + t.name + "\" of " + std::to_string(t.toolbarCount) + ", page owner " +
                         std::to_string(t.pageOwner) + ", commands";
      for (UINT id : t.items) text += " " + std::to_string(id);
      // Goes through Result, so a default toolbar that could not be read counts as a failed step.
      Result(text, t.result);
    }
  } else if (action == "select") {
    if (!needs(2, 2, "select INDEX|none")) return false;
    unsigned long long index = 0;
    if (w[1] == "none") {
      host_.Palette()->Select(-1);
      Line("palette selection cleared");
    } else if (!ParseNumber(w[1], 0x7FFFFFFF, &index)) {
      *error = "bad palette index " + w[1];
      return false;
    } else {
      const bool ok = host_.Palette()->Select(static_cast<LONG>(index));
      Line("select palette entry " + w[1] +
           (ok ? "" : " -> no such entry (" + std::to_string(host_.Palette()->Count()) + " on the palette)"));
      if (!ok) StepFailed("select " + w[1]);
    }
  } else if (action == "answer") {
    if (!needs(2, 2, "answer yes|no|ok|cancel")) return false;
    // Zero marks an unknown word, which works because the four button identifiers are nonzero.
    int answer = w[1] == "yes" ? IDYES : w[1] == "no" ? IDNO : w[1] == "ok" ? IDOK : w[1] == "cancel" ? IDCANCEL : 0;
    if (answer == 0) {
      *error = "bad answer " + w[1];
      return false;
    }
    // Appended at the end, so several answer lines keep their order.
    host_.Context().messageBoxAnswers.push_back(answer);
  } else if (action == "save") {
    if (!needs(2, 3, "save NAME [MODE]")) return false;
    ULONG handle = Named(w[1], error);
    if (handle == 0) return false;
    unsigned long long mode = 0;
    if (n == 3 && !ParseNumber(w[2], 0xFFFFFFFF, &mode)) {
      *error = "bad save mode " + w[2];
      return false;
    }
    Result("session save " + w[1], host_.SaveSession(handle, static_cast<UI4>(mode)));
  } else if (action == "load") {
    if (!needs(1, 1, "load")) return false;
    Result("session load", host_.LoadSession());
  } else if (action == "fail") {
    if (!needs(3, 4, "fail METHOD HRESULT [NTH]")) return false;
    unsigned long long hr = 0, nth = 0;
    if (!ParseNumber(w[2], 0xFFFFFFFF, &hr) || (n == 4 && !ParseNumber(w[3], 0xFFFFFFFF, &nth))) {
      *error = "bad failure " + w[2];
      return false;
    }
    // The code is parsed as unsigned and narrowed to 32 bits before it becomes signed: 0x80004005
    // turns into the negative value of E_FAIL. Without NTH the count stays 0, reported as every
    // call.
    host_.Diagnostics().FailOn(w[1], static_cast<HRESULT>(static_cast<uint32_t>(hr)), static_cast<uint32_t>(nth));
    Line("planned failure of " + w[1] + ": " + ResultName(static_cast<HRESULT>(static_cast<uint32_t>(hr))) +
         (nth ? " on call " + std::to_string(nth) : " on every call"));
  } else if (action == "capture" || action == "captureoutline") {
    if (!needs(2, 2, "capture|captureoutline NAME")) return false;
    ULONG handle = Named(w[1], error);
    if (handle == 0) return false;
    Capture(w[1], handle, action == "capture" ? 197 : 196);
  } else if (action == "savepalette") {
    if (!needs(2, 3, "savepalette selected|all [DIR]")) return false;
    if (w[1] != "selected" && w[1] != "all") {
      *error = "savepalette takes selected or all";
      return false;
    }
    SavePaletteViews(w[1] == "all", OutputPath(n == 3 ? w[2] : "palette"));
  } else if (action == "filedialog") {
    if (!needs(2, 3, "filedialog ok PATH|okinto DIR|cancel|fail")) return false;
    FileDialogScript& dialogs = host_.Context().fileDialogs;
    // Each form is matched together with its word count, so "ok" without a path or "cancel" with
    // one falls through to the usage error.
    if (w[1] == "ok" && n == 3) {
      dialogs.AnswerOk(OutputPath(w[2]));
    } else if (w[1] == "okinto" && n == 3) {
      dialogs.AnswerOkInto(OutputPath(w[2]));
    } else if (w[1] == "cancel" && n == 2) {
      dialogs.AnswerCancel();
    } else if (w[1] == "fail" && n == 2) {
      dialogs.Answer({-1, {}, false});
    } else {
      *error = "usage: filedialog ok PATH|okinto DIR|cancel|fail";
      return false;
    }
    Line("file dialog answer planned: " + w[1] + (n == 3 ? " " + w[2] : ""));
  } else if (action == "savesession" || action == "loadsession") {
    if (!needs(2, 2, "savesession|loadsession FILE")) return false;
    const std::string path = OutputPath(w[1]);
    if (action == "savesession") {
      Result("save session " + path, host_.SaveSessionFile(path));
      Line("  " + FileNote(path));
    } else {
      std::vector<ULONG> views;
      HRESULT hr = host_.LoadSessionFile(path, &views);
      std::string text = "load session " + path + " (views";
      for (ULONG v : views) {
        text += " " + std::to_string(v);
        // Loaded views have no name from the script, so they get one from their handle: handle 7
        // can be used as view7 in later lines.
        names_["view" + std::to_string(v)] = v;
      }
      Result(text + ")", hr);
      Line("  palette entries: " + std::to_string(host_.Palette()->Count()));
    }
  } else if (action == "reconcile") {
    if (!needs(2, 2, "reconcile on|off")) return false;
    if (w[1] != "on" && w[1] != "off") {
      *error = "reconcile takes on or off";
      return false;
    }
    host_.SetReconcileManagerRunning(w[1] == "on");
    Line(std::string("reconcile module manager ") + (w[1] == "on" ? "running" : "stopped"));
  } else if (action == "prefs") {
    if (!needs(3, 3, "prefs STEPS|@FILE OUT.png")) return false;
    std::string text = w[1];
    if (!text.empty() && text[0] == '@') {
      // A steps file is the user's own input: named as given, not in the output folder.
      std::ifstream in(text.substr(1), std::ios::binary);
      if (!in) {
        *error = "cannot read dialog steps from " + text.substr(1);
        return false;
      }
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
        *error = "cannot read dialog steps from " + w[1].substr(1);
        return false;
      }
    }
    std::vector<PrefsStep> steps;
    // The steps are parsed in full before the dialog is opened, so a typing mistake ends the
    // script without a half-driven dialog.
    if (!ParsePrefsSteps(text, &steps, error)) return false;
    Preferences(steps, OutputPath(w[2]));
  } else if (action == "clearfail") {
    host_.Diagnostics().ClearFailures();
    Line("planned failures cleared");
  } else {
    *error = "unknown action " + action;
    return false;
  }
  return true;
}

}  // namespace vhost
