/*
 * Runs the host's preferences dialog under a script of clicks, key presses and render steps, and
 * takes pictures of it from the screen. ParsePrefsSteps turns text into steps;
 * RunPreferencesDialog hands them to a shared Driver, queues its first Advance and sends the
 * command that opens the dialog. Each Advance performs one step and queues the next, so the steps
 * run from the input script while the command is being handled. A separate function reads the
 * preferences stored in the registry.
 */
#include "host/prefsaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <sstream>

#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "platform/gdi.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "resources/resourceids.h"

namespace vhost {
namespace {

constexpr UINT kPreferencesCommand = 187;
constexpr char kDefaultRoot[] = "Software\\Tarrow\\Orlodesk\\4.1\\";

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool ParseCode(const std::string& text, UINT limit, UINT* value) {
  // strtoull accepts a sign and wraps negative numbers round, so signs are refused first. Base 0
  // reads the usual prefixes: "0x10" is 16 and "010" is 8.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || v > limit) return false;
  *value = static_cast<UINT>(v);
  return true;
}

bool ControlNamed(const std::string& name, UINT* id) {
  static const struct {
    const char* name;
    UINT id;
  } names[] = {
      {"ok", IDOK},
      {"cancel", IDCANCEL},
      {"match", IDC_USE_BACKGROUND_COLOR},
      {"partdata", IDC_RETRIEVE_VERSION_INFO},
      {"colour", IDC_BACKGROUND_COLOR_BUTTON},
      {"color", IDC_BACKGROUND_COLOR_BUTTON},
  };
  for (const auto& n : names)
    if (name == n.name) return *id = n.id, true;
  // Any other word has to be a number from 1 to 0xFFFF. Names are matched in lower case as listed.
  return ParseCode(name, 0xFFFF, id) && *id != 0;
}

bool KeyNamed(const std::string& name, UINT* key) {
  static const struct {
    const char* name;
    UINT key;
  } names[] = {
      {"left", VK_LEFT},    {"right", VK_RIGHT},   {"up", VK_UP},      {"down", VK_DOWN}, {"return", VK_RETURN},
      {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE}, {"tab", VK_TAB},   {"space", VK_SPACE},
  };
  for (const auto& n : names)
    if (name == n.name) return *key = n.key, true;
  // Codes from 1 to 0xFE are accepted as numbers, so "13" does the same as "return".
  return ParseCode(name, 0xFE, key) && *key != 0;
}

bool IsDialog(HWND h) {
  char name[16] = {};
  return h != 0 && GetClassNameA(h, name, sizeof name) > 0 && std::strcmp(name, kDialogClass) == 0;
}

// The dialog on the screen: the window that owns whatever has the input, else the topmost
// visible dialog.
HWND FindDialog() {
  // Going to the root owner leads from an open drop-down or other owned window back to the dialog
  // behind it.
  for (HWND h : {GetCapture(), GetFocus(), GetActiveWindow()}) {
    if (h == 0) continue;
    HWND root = GetAncestor(h, GA_ROOTOWNER);
    if (IsDialog(root) && IsWindowVisible(root)) return root;
  }
  for (HWND start : {GetCapture(), GetFocus(), GetActiveWindow()}) {
    if (start == 0) continue;
    // The walk starts at the first sibling, which is the top of the window order, so the first
    // match is the topmost dialog. One of the three handles is needed as a way into the list; with
    // none there is no result.
    for (HWND h = GetWindow(GetAncestor(start, GA_ROOT), GW_HWNDFIRST); h != 0; h = GetWindow(h, GW_HWNDNEXT))
      if (IsDialog(h) && IsWindowVisible(h)) return h;
  }
  return 0;
}

// R,G,B rows, top first.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  // True when at least one visible window owned by the dialog is included in the picture.
  bool popup = false;
  std::vector<uint8_t> rgb;
};

// The dialog and every visible window it owns, cut from the screen. False without a dialog.
bool TakeFrame(Frame* frame) {
  HWND dialog = FindDialog();
  if (dialog == 0) return false;
  RECT all{};
  if (!GetWindowRect(dialog, &all)) return false;
  bool popup = false;
  for (HWND h = GetWindow(dialog, GW_HWNDFIRST); h != 0; h = GetWindow(h, GW_HWNDNEXT)) {
    // Keeps the windows whose chain of owners ends at this dialog, and skips the dialog, whose
    // rectangle is already the starting value.
    if (h == dialog || !IsWindowVisible(h) || GetAncestor(h, GA_ROOTOWNER) != dialog) continue;
    RECT r{};
    if (!GetWindowRect(h, &r) || r.right <= r.left || r.bottom <= r.top) continue;
    all.left = std::min(all.left, r.left);
    all.top = std::min(all.top, r.top);
    all.right = std::max(all.right, r.right);
    all.bottom = std::max(all.bottom, r.bottom);
    popup = true;
  }
  qel::PixelImage screen;
  // The pixels come from the screen itself, so whatever lies over the dialog appears in the
  // picture, and gaps between it and its popups show what is behind.
  if (!qel::ReadScreenPixels(qel::PixelOrder::RGB, &screen) || screen.data == nullptr) return false;
  // Only what is on the screen can be pictured.
  all.left = std::max<LONG>(all.left, 0);
  all.top = std::max<LONG>(all.top, 0);
  all.right = std::min<LONG>(all.right, screen.width);
  all.bottom = std::min<LONG>(all.bottom, screen.height);
  // A dialog wholly off the screen gives no frame, and *frame is left as it was.
  if (all.right <= all.left || all.bottom <= all.top) return false;
  Frame f;
  f.width = all.right - all.left;
  f.height = all.bottom - all.top;
  f.popup = popup;
  const size_t rowBytes = static_cast<size_t>(f.width) * 3;
  f.rgb.resize(rowBytes * static_cast<size_t>(f.height));
  for (int32_t y = 0; y < f.height; ++y) {
    // Steps to row all.top + y of the screen image, then all.left pixels in, at 3 bytes a pixel.
    const uint8_t* from =
        screen.data +
        (static_cast<size_t>(all.top + y) * static_cast<size_t>(screen.width) + static_cast<size_t>(all.left)) * 3;
    std::memcpy(f.rgb.data() + static_cast<size_t>(y) * rowBytes, from, rowBytes);
  }
  *frame = std::move(f);
  return true;
}

bool WritePng(const std::string& path, const Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  const int32_t size[2] = {frame.width, frame.height};
  ImagePtr* picture = new (std::nothrow) ImagePtr(size, 24, kImageLayoutRGB, nullptr, true);
  if (picture == nullptr) return false;
  picture->AddRef();
  bool ok = false;
  // A picture object can exist without pixel memory, so both signs of a failed allocation are
  // tested before the copy.
  if (!picture->allocFailed && picture->pixels != nullptr) {
    const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
    // The picture keeps its bottom row first.
    for (int32_t y = 0; y < frame.height; ++y)
      std::memcpy(picture->pixels + static_cast<size_t>(frame.height - 1 - y) * static_cast<size_t>(picture->rowBytes),
                  frame.rgb.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    ImageFile file(picture);
    ok = file.Save(path.c_str(), kFormatPNG) == 1;
  }
  picture->Release();
  return ok;
}

// The first picture keeps the path and later ones count from 2: "out/a.png" with index 1 becomes
// "out/a-2.png".
std::string NumberedPath(const std::string& path, size_t index) {
  if (index == 0) return path;
  const size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot in a directory name or at the start of the file name begins no extension, so the number
  // goes at the end: "dir.d/shot" gives "dir.d/shot-2" and ".shot" gives ".shot-2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(index + 1) + path.substr(dot);
}

// What the steps do while the dialog runs; shared with the input script's steps, which may
// outlive the call when the dialog ends before they run.
struct Driver {
  std::vector<PrefsStep> steps;
  std::string pngPath;
  // Set when the script has render steps of its own; otherwise frames are kept in `last` and one
  // picture is written at the end.
  bool explicitRenders = false;
  // Index of the step to run next. Once Advance has moved it on, it is also the running step's
  // number counted from 1, as Stop reports it.
  size_t next = 0;
  bool stopped = false;
  Frame last;
  bool haveLast = false;
  PrefsOutcome outcome;

  // The entry is added even when no frame could be taken, so a failed picture still uses up its
  // number and the names of later ones do not shift.
  void Picture() {
    PrefsPicture p;
    p.path = NumberedPath(pngPath, outcome.pictures.size());
    Frame f;
    if (TakeFrame(&f)) {
      p.width = f.width;
      p.height = f.height;
      p.popup = f.popup;
      p.written = WritePng(p.path, f);
    }
    outcome.pictures.push_back(std::move(p));
  }

  // Ends the script at a failed step: the error is kept, waiting input is dropped and the flag
  // stops an Advance that still comes. The dialog itself is not closed here.
  void Stop(const PrefsStep& step, const std::string& why) {
    outcome.stepError = "step " + std::to_string(next) + " (" + step.text + "): " + why;
    stopped = true;
    qel::ClearInputScript();
  }

  // Gives the next step's input, then queues itself behind it.
  void Advance(const std::shared_ptr<Driver>& self) {
    if (stopped) return;
    if (!explicitRenders) {
      // Taken before the step's input and also on the last call, when no step is left, so the
      // final input's effect is seen. If that input closes the dialog, no new frame is had and the
      // one before it remains.
      Frame f;
      if (TakeFrame(&f)) {
        last = std::move(f);
        haveLast = true;
      }
    }
    if (next >= steps.size()) return;
    const PrefsStep& step = steps[next++];
    switch (step.kind) {
      case PrefsStep::Kind::Render:
        Picture();
        break;
      case PrefsStep::Kind::Key:
        qel::AppendInput(qel::KeyPress(step.key));
        break;
      case PrefsStep::Kind::Click: {
        HWND dialog = FindDialog();
        if (dialog == 0) return Stop(step, "no dialog on the screen");
        HWND control = GetDlgItem(dialog, static_cast<int>(step.control));
        // The control is looked up when the step runs, since it may be hidden or missing at that
        // moment. Either case ends the script.
        RECT r{};
        if (control == 0 || !IsWindowVisible(control) || !GetWindowRect(control, &r))
          return Stop(step, "the dialog has no control " + std::to_string(step.control));
        // Aims at the middle: a control from 100 to 180 is clicked at 140.
        qel::AppendInput(qel::ClickAt(POINT{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2}));
        break;
      }
    }
    // Reached by steps that did not stop the script, so a failed third step leaves this at 2.
    outcome.stepsReached = next;
    // The queued function holds a weak pointer, so a step left in the queue does not keep the
    // driver alive and does nothing once it is gone.
    std::weak_ptr<Driver> weak = self;
    // A render step paints what is pending first, so the picture shows the dialog as it stands.
    qel::AppendInput(qel::RenderStep([weak] {
      if (auto d = weak.lock()) d->Advance(d);
    }));
  }
};

}  // namespace

bool ParsePrefsSteps(const std::string& text, std::vector<PrefsStep>* steps, std::string* error) {
  // Collected aside, so a bad step leaves *steps unchanged. Text without steps is valid and gives
  // an empty list.
  std::vector<PrefsStep> parsed;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A comment takes a whole line. A "#" after a step is read as part of that step or as a step
    // of its own, and is refused.
    if (Trim(line).rfind('#', 0) == 0) continue;
    std::istringstream parts(line);
    std::string item;
    while (std::getline(parts, item, ';')) {
      item = Trim(item);
      if (item.empty()) continue;
      std::istringstream in(item);
      std::vector<std::string> words;
      for (std::string w; in >> w;) words.push_back(w);
      PrefsStep step;
      step.text = item;
      bool ok = false;
      if (words[0] == "render") {
        step.kind = PrefsStep::Kind::Render;
        // The word count must be exact, so "render now" is refused and not taken as "render".
        ok = words.size() == 1;
      } else if (words[0] == "click") {
        step.kind = PrefsStep::Kind::Click;
        ok = words.size() == 2 && ControlNamed(words[1], &step.control);
      } else if (words[0] == "key") {
        step.kind = PrefsStep::Kind::Key;
        ok = words.size() == 2 && KeyNamed(words[1], &step.key);
      }
      if (!ok) {
        *error = "bad dialog step \"" + item + "\" (click CONTROL, key NAME or render)";
        return false;
      }
      parsed.push_back(std::move(step));
    }
  }
  *steps = std::move(parsed);
  return true;
}

std::string CapturePreferencesKeyPath() {
  const char* root = std::getenv("QEL_REG_ROOT");
  // An empty environment variable counts the same as an unset one.
  return std::string(root != nullptr && *root != 0 ? root : kDefaultRoot) + "\\Lorimark";
}

std::vector<StoredPreference> ReadStoredPreferences() {
  std::vector<StoredPreference> values;
  // The result has these three entries in this order, whether or not the key exists; callers tell
  // stored values by `present`.
  for (const char* name : {"BackgroundColorMatch", "BackgroundColor", "GetVerificationPartData"}) {
    StoredPreference v;
    v.name = name;
    values.push_back(v);
  }
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, CapturePreferencesKeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return values;
  for (StoredPreference& v : values) {
    DWORD value = 0;
    // A value that cannot be read as a DWORD is skipped by itself, and the others are still read.
    if (qel::RegQueryDword(key, v.name.c_str(), &value) != ERROR_SUCCESS) continue;
    v.present = true;
    v.value = value;
  }
  RegCloseKey(key);
  return values;
}

PrefsOutcome RunPreferencesDialog(ViewerHost& host, const std::vector<PrefsStep>& steps, const std::string& pngPath) {
  auto driver = std::make_shared<Driver>();
  driver->steps = steps;
  driver->pngPath = pngPath;
  driver->explicitRenders =
      std::any_of(steps.begin(), steps.end(), [](const PrefsStep& s) { return s.kind == PrefsStep::Kind::Render; });
  std::weak_ptr<Driver> weak = driver;
  // Set before the command is sent, because the steps must already be waiting when the dialog
  // starts to take input. One step is enough, as each Advance queues the next.
  qel::SetInputScript({qel::RenderStep([weak] {
    if (auto d = weak.lock()) d->Advance(d);
  })});
  driver->outcome.result = host.SendCommand(kPreferencesCommand);
  // Input the dialog did not take is not the next dialog's.
  qel::ClearInputScript();
  qel::PumpPending();
  if (!driver->explicitRenders) {
    // Without render steps there is exactly one picture, under the path as given. Its entry is
    // returned even when no frame was had.
    PrefsPicture p;
    p.path = pngPath;
    if (driver->haveLast) {
      p.width = driver->last.width;
      p.height = driver->last.height;
      p.popup = driver->last.popup;
      p.written = WritePng(p.path, driver->last);
    }
    driver->outcome.pictures.push_back(std::move(p));
  }
  // The outcome is copied out. The driver goes when this function returns, and a queued step that
  // fires later finds its weak pointer empty.
  return driver->outcome;
}

}  // namespace vhost
