// The capture of the active 3D view into an annotation, the two capture commands and the one
// attempt to reach the host's reconcile module manager.
#include "module/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "imagelib/formats.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "module/brokercalls.h"
#include "module/commands.h"
#include "module/modulemanager.h"
#include "platform/bstr.h"
#include "platform/ole.h"
#include "resources/resourceids.h"
#include "support/qelcom.h"

namespace lorimark {

// --- temporary files ----------------------------------------------------------------------------

std::string TemporaryFilePath(const char* name) {
  std::string path = Shared().temporaryFolder.str();
  if (path.empty()) path = "/tmp";
  if (path.back() != '/') path += '/';
  return path + name;
}

namespace {

// O_NONBLOCK keeps a planted FIFO from stalling the open; it is cleared again for a regular file.
int OpenRegular(const std::string& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenTemporaryForWriting(const std::string& path) {
  // Not O_TRUNC at open: a FIFO or device must be refused before anything is done to it.
  int fd = OpenRegular(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  struct stat st {};
  // A file left by an earlier run keeps no wider permissions than a new one gets.
  if (::fstat(fd, &st) != 0 || (st.st_uid == ::geteuid() && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) ||
      ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenTemporaryForReading(const std::string& path) { return OpenRegular(path, O_RDONLY, 0); }

std::string DescriptorPath(int fd, const std::string& fallback) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat viaPath {
  }, viaFd{};
  if (::stat(path.c_str(), &viaPath) != 0 || ::fstat(fd, &viaFd) != 0 || viaPath.st_dev != viaFd.st_dev ||
      viaPath.st_ino != viaFd.st_ino)
    return fallback;
  return path;
}

bool ReadTemporaryFile(const std::string& path, std::vector<BYTE>* bytes) {
  bytes->clear();
  int fd = OpenTemporaryForReading(path);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= std::numeric_limits<ULONG>::max()) {
    try {
      bytes->resize(static_cast<size_t>(st.st_size));
      size_t done = 0;
      while (done < bytes->size()) {
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ok = done == bytes->size();
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) bytes->clear();
  return ok;
}

namespace {

constexpr UI2 kViewingSessionPrepare = 31;  // told to the viewer session before its data is read
constexpr LONG kIconSide = 64;

class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ~ScopedDescriptor() { Close(); }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A pixel buffer the host handed out, freed on every path.
class GrabbedPixels {
 public:
  GrabbedPixels() = default;
  ~GrabbedPixels() { Free(); }
  GrabbedPixels(const GrabbedPixels&) = delete;
  GrabbedPixels& operator=(const GrabbedPixels&) = delete;
  BYTE** Slot() {
    Free();
    return &bytes;
  }
  void Free() {
    if (bytes) CoTaskMemFree(bytes);
    bytes = nullptr;
  }
  BYTE* bytes = nullptr;
  ULONG count = 0;
  LONG width = 0;
  LONG height = 0;
};

// The view's background colour and toggle as the capture found them. Whatever is still changed
// when the capture ends, on any path, is set back.
class ViewStateGuard {
 public:
  explicit ViewStateGuard(IView3DControl* control) : control_(control) {}
  ~ViewStateGuard() {
    RestoreToggle();
    RestoreColour();
  }
  ViewStateGuard(const ViewStateGuard&) = delete;
  ViewStateGuard& operator=(const ViewStateGuard&) = delete;

  HRESULT SetColour(COLORREF colour, COLORREF original) {
    HRESULT hr = control_->SetBackgroundColor(colour);
    if (SUCCEEDED(hr)) {
      original_ = original;
      colourChanged_ = true;
    }
    return hr;
  }
  HRESULT SwitchToggleOff() {
    HRESULT hr = control_->SetViewToggle(FALSE);
    // Even a failed switch may have taken effect; switching it on again is harmless.
    toggleOff_ = true;
    return hr;
  }
  HRESULT RestoreToggle() {
    if (!toggleOff_) return S_OK;
    toggleOff_ = false;
    return control_->SetViewToggle(TRUE);
  }
  HRESULT RestoreColour() {
    if (!colourChanged_) return S_OK;
    colourChanged_ = false;
    return control_->SetBackgroundColor(original_);
  }

 private:
  IView3DControl* control_;
  COLORREF original_ = 0;
  bool colourChanged_ = false;
  bool toggleOff_ = false;
};

template <class T>
HRESULT Face(IUnknown* from, qel::ComPtr<T>& out) {
  HRESULT hr = qel::QueryFace(from, std::addressof(out));
  if (SUCCEEDED(hr) && !out) return CO_E_NOT_SUPPORTED;
  return hr;
}

}  // namespace

uint64_t GrabByteCount(const BYTE* pixels, ULONG count, LONG width, LONG height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return 0;
  const int32_t size[2] = {width, height};
  const int32_t rowBytes = image_row_bytes(size, 24);
  if (rowBytes <= 0) return 0;
  const uint64_t total = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) || total > count) return 0;
  return total;
}

namespace {

// Writes the grab as "capture.png"; false on any failure.
bool WriteCapturePng(const GrabbedPixels& grab, const std::string& path) {
  if (GrabByteCount(grab.bytes, grab.count, grab.width, grab.height) == 0) return false;
  ScopedDescriptor file(OpenTemporaryForWriting(path));
  if (file.Get() < 0) return false;
  const int32_t size[2] = {grab.width, grab.height};
  // The picture refers to the host's bytes without owning them; the capture holds its own
  // reference so the image file and the picture each let go exactly once.
  ImagePtr* picture = new (std::nothrow) ImagePtr(size, 24, kImageLayoutBGR, grab.bytes, false);
  if (picture == nullptr) return false;
  picture->AddRef();
  bool ok = false;
  if (!picture->allocFailed && picture->pixels != nullptr) {
    ImageFile imageFile(picture);
    imageFile.SetQuality(75);
    // The writer opens by name: hand it the file already opened, never whatever the name
    // may have become since.
    ok = imageFile.Save(DescriptorPath(file.Get(), path).c_str(), kFormatPNG) == 1;
  }
  picture->Release();
  return ok;
}

// Has the outline generator write "outline.cgm" and loads it into the annotation. S_FALSE when
// the generator declines the view; S_OK, without an outline, when there is no generator.
HRESULT CaptureOutline(ULONG view, IAnnObj* annotation) {
  qel::ComPtr<IOutlineGenerator> generator;
  HRESULT hr = QELCoCreateInstance(CLSID_OutlineGenerator, nullptr, CLSCTX_INPROC_SERVER, IID_IOutlineGenerator,
                                   generator.ReleaseAndGetVoidAddress());
  if (FAILED(hr) || !generator) return S_OK;
  hr = generator->Init(view, Shared().broker, 0);
  if (FAILED(hr) || hr == S_FALSE) return hr;
  const std::string path = TemporaryFilePath("outline.cgm");
  {
    // Made owner-only, and a planted link refused, before the generator writes by name.
    ScopedDescriptor prepared(OpenTemporaryForWriting(path));
    if (prepared.Get() < 0) return E_FAIL;
  }
  hr = generator->WriteCGM(path.c_str());
  if (FAILED(hr)) return hr;
  qel::ComPtr<IAnnObjOutline> outline;
  hr = Face(annotation, outline);
  if (FAILED(hr)) return hr;
  ScopedDescriptor written(OpenTemporaryForReading(path));
  if (written.Get() < 0) return E_FAIL;
  return outline->SetOutlineCGMFile(DescriptorPath(written.Get(), path).c_str());
}

HRESULT CaptureCommand(LorimarkModuleManager& manager, BOOL withOutline) {
  HRESULT hr = qel::CatchToHResult([&] {
    qel::ComPtr<IAnnObj> annotation;
    HRESULT result = QELCoCreateInstance(CLSID_AnnObj, nullptr, CLSCTX_INPROC_SERVER, IID_IAnnObj,
                                         annotation.ReleaseAndGetVoidAddress());
    if (FAILED(result)) return result;
    if (!annotation) return CO_E_NOT_SUPPORTED;
    qel::ComPtr<ILaunchObj> launch;
    result = Face(annotation.Get(), launch);
    if (FAILED(result)) return result;
    result = launch->SetLaunchClass(CLSID_View3DLauncher);
    if (FAILED(result)) return result;
    return manager.CaptureView(TRUE, TRUE, withOutline, annotation.Get(), 0, 0, 0xFFFFFF);
  });
  if (FAILED(hr)) {
    manager.status_.SetStatus(hr, ModuleString(IDS_FAILED_CAPTURE_ANNOTATION).c_str());
    return hr;
  }
  return S_OK;
}

}  // namespace

// --- the capture --------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::CaptureView(BOOL makeIcon, BOOL usePreferences, BOOL withOutline, IAnnObj* annotation,
                                           LONG width, LONG height, COLORREF colour) {
  if (annotation == nullptr) return E_INVALIDARG;
  if (viewKind_ == kViewKind2D) return E_UNEXPECTED;
  ModuleWideState& s = Shared();
  if (s.broker == nullptr || s.hostApplication == nullptr) return E_FAIL;
  const ULONG view = active3DView_;

  qel::ComPtr<IView3DDocument> document;
  HRESULT hr = BrokerInterface(view, document);
  if (FAILED(hr)) return hr;
  ULONG modelListHandle = 0;
  document->GetModelList(&modelListHandle);
  {
    char name[HOSTAPP_OBJECT_NAME_MAX] = {};
    hr = s.hostApplication->GetObjectName(modelListHandle, name, sizeof(name));
    if (FAILED(hr)) return hr;
  }

  qel::ComPtr<IView3DControl> control;
  hr = BrokerInterface(view, control);
  if (FAILED(hr)) return hr;
  qel::ComPtr<IView3DImageSource> source;
  hr = Face(control.Get(), source);
  if (FAILED(hr)) return hr;

  if (withOutline) {
    hr = CaptureOutline(view, annotation);
    if (FAILED(hr) || hr == S_FALSE) return hr;
  }

  // Size and colour.
  const LONG requestWidth = usePreferences ? VIEW3D_GRAB_VIEW_SIZE : width;
  const LONG requestHeight = usePreferences ? VIEW3D_GRAB_VIEW_SIZE : height;
  const COLORREF wanted = usePreferences ? backgroundColor_ : colour;
  COLORREF current = 0;
  hr = control->GetBackgroundColor(&current);
  if (FAILED(hr)) return hr;
  ViewStateGuard viewState(control.Get());
  COLORREF captureColour = current;
  bool colourChanged = false;
  if (backgroundColorMatch_ || !usePreferences) {
    captureColour = wanted;
    if (wanted != current) {
      hr = viewState.SetColour(wanted, current);
      if (FAILED(hr)) return hr;
      colourChanged = true;
    }
  }
  hr = annotation->SetBGColor(GetRValue(captureColour), GetGValue(captureColour), GetBValue(captureColour));
  if (FAILED(hr)) return hr;

  // The grab, with the view toggle off.
  BOOL toggle = FALSE;
  control->GetViewToggle(&toggle);
  if (toggle) {
    hr = viewState.SwitchToggleOff();
    if (FAILED(hr)) return hr;
  }
  GrabbedPixels grab;
  hr = source->GrabImage(requestWidth, requestHeight, VIEW3D_GRAB_BGR24, grab.Slot(), &grab.count, &grab.width,
                         &grab.height);
  if (FAILED(hr)) return hr;
  hr = viewState.RestoreToggle();
  if (FAILED(hr)) return hr;
  hr = viewState.RestoreColour();
  if (FAILED(hr)) return hr;

  // The image, through the PNG file and back.
  const std::string pngPath = TemporaryFilePath("capture.png");
  if (!WriteCapturePng(grab, pngPath)) {
    status_.SetStatus(E_FAIL, ModuleString(IDS_FAILED_SAVE_IMAGE).c_str());
    return E_FAIL;
  }
  const LONG imageWidth = grab.width, imageHeight = grab.height;
  grab.Free();
  std::vector<BYTE> png;
  if (!ReadTemporaryFile(pngPath, &png)) {
    status_.SetStatus(E_FAIL, ModuleString(IDS_FAILED_OPEN_IMAGE).c_str());
    return E_FAIL;
  }
  hr = annotation->SetBitmap(png.data(), static_cast<ULONG>(png.size()), imageWidth, imageHeight);
  if (FAILED(hr)) return hr;
  png = std::vector<BYTE>();

  // The viewer's session data.
  {
    ULONG sessionHandle = 0;
    ULONG count = 1;
    hr = s.broker->EnumRunningObjectsByClass(CLSID_ViewingSession, &count, &sessionHandle);
    if (FAILED(hr) || count == 0) return E_FAIL;
    qel::ComPtr<IXRObjectBrokerSite> session;
    hr = BrokerInterface(sessionHandle, session);
    if (FAILED(hr)) return hr;
    UI1 zero[4] = {0, 0, 0, 0};
    session->Notify(kViewingSessionPrepare, sizeof(zero), zero);
  }
  ULONG activeView = view;
  s.hostApplication->GetActiveView3D(&activeView);
  ULONG sessionSize = 0;
  hr = s.hostApplication->GetSessionData(nullptr, &sessionSize);
  if (FAILED(hr)) {
    status_.SetStatus(hr, ModuleString(IDS_FAILED_GET_SESSION_DATA).c_str());
    return hr;
  }
  if (sessionSize == 0) return E_FAIL;
  {
    std::vector<BYTE> session(sessionSize);
    ULONG written = sessionSize;
    hr = s.hostApplication->GetSessionData(session.data(), &written);
    if (FAILED(hr)) return hr;
    // A host that claims more than the room it was given has not filled a usable block.
    if (written == 0 || written > sessionSize) return E_FAIL;
    hr = annotation->SetSessionData(session.data(), written);
    if (FAILED(hr)) return hr;
  }

  // The models.
  qel::ComPtr<IModelList> models;
  hr = BrokerInterface(modelListHandle, models);
  if (FAILED(hr)) return hr;
  LONG modelCount = 0;
  hr = models->GetModelCount(&modelCount);
  if (FAILED(hr)) return hr;
  ConnectReconcileModuleMgr();
  INQReconcileModuleMgr* reconcile = reconcileConnected_ ? reconcileManager_.Get() : nullptr;
  for (LONG i = 0; i < modelCount; ++i) {
    qel::OwnedBstr name;
    hr = models->GetModelName(i, &name);
    if (FAILED(hr)) return hr;
    const char16_t* text = name.Get() ? name.Get() : u"";
    hr = annotation->AddModelData(partData_, text, reconcile);
    if (FAILED(hr)) {
      status_.SetStatus(hr, ModuleString(IDS_FAILED_ADD_MODEL_DATA).c_str());
      return hr;
    }
  }

  if (!makeIcon) return S_OK;

  // The icon, grabbed in the capture colour, and the palette entry.
  if (colourChanged) {
    hr = viewState.SetColour(captureColour, current);
    if (FAILED(hr)) return hr;
  }
  GrabbedPixels icon;
  hr = source->GrabImage(kIconSide, kIconSide, VIEW3D_GRAB_ICON, icon.Slot(), &icon.count, &icon.width, &icon.height);
  if (SUCCEEDED(hr) && (icon.bytes == nullptr || icon.count == 0)) hr = E_FAIL;
  if (FAILED(hr)) {
    status_.SetStatus(hr, ModuleString(IDS_FAILED_GET_3D_IMAGE).c_str());
    return hr;
  }
  hr = viewState.RestoreColour();
  if (FAILED(hr)) return hr;
  qel::ComPtr<IPaletteObj> entry;
  hr = Face(annotation, entry);
  if (FAILED(hr)) return hr;
  hr = entry->SetIconBitmap(icon.bytes, icon.count);
  if (FAILED(hr)) {
    status_.SetStatus(hr, ModuleString(IDS_FAILED_SET_ICON_BITMAP).c_str());
    return hr;
  }
  icon.Free();
  hr = palette_ ? palette_->Add(entry.Get()) : E_FAIL;
  if (FAILED(hr)) {
    status_.SetStatus(hr, ModuleString(IDS_FAILED_ADD_PALETTE_ENTRY).c_str());
    return hr;
  }
  return S_OK;
}

// --- the commands -------------------------------------------------------------------------------

HRESULT LorimarkModuleManager::CaptureCurrentView() { return CaptureCommand(*this, FALSE); }

HRESULT LorimarkModuleManager::CaptureCurrentViewWithOutline() { return CaptureCommand(*this, TRUE); }

void LorimarkModuleManager::ConnectReconcileModuleMgr() {
  if (reconcileAttempted_ || webMode_) return;
  reconcileAttempted_ = 1;
  reconcileManager_.Reset();
  reconcileConnected_ = FALSE;
  IXRObjectBroker* broker = Shared().broker;
  if (broker == nullptr) return;
  ULONG handle = 0;
  ULONG count = 1;
  HRESULT hr = broker->EnumRunningObjectsByClass(CLSID_ReconcileModuleMgr, &count, &handle);
  if (FAILED(hr) || count != 1) return;
  hr = broker->GetInterface(handle, IID_INQReconcileModuleMgr, reconcileManager_.ReleaseAndGetVoidAddress());
  if (SUCCEEDED(hr) && reconcileManager_) reconcileConnected_ = TRUE;
}

}  // namespace lorimark
