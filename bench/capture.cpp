// Capture of a 1920 x 1080 view by command 197, from the command to the palette entry, through
// the built module in the stand-in host; beside it, the same pixels encoded by libpng directly
// with the image library's settings (RGB 8-bit, no interlace, default compression and filters,
// B,G,R swapped by libpng, rows bottom-up) into the same folder, and the host's own grab of the
// view. The module's own overhead is the capture less the encode and the host's two grabs (the
// view and its 64 x 64 icon); BM_ImageFileSave shows the module's own encode path on the same
// pixels. Compare the medians of one run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/hostfixture.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "platform/module.h"
#include "platform/ole.h"
#include "resources/resourceids.h"
#include "support/qelcom.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

// One host with the module bound and a full-HD view of a few solids, for the whole run.
class CaptureSession {
 public:
  CaptureSession() {
    ok_ = fixture_.Start() == S_OK;
    HMODULE module = LoadLibraryA(vhost::DefaultModulePath().c_str());
    auto get = module ? GetProcAddressAs<DllGetClassObjectFunction>(module, "DllGetClassObject") : nullptr;
    if (module) FreeLibrary(module);
    ok_ = ok_ && get != nullptr;
    if (ok_) {
      qel::RegisterInProcessClass(CLSID_AnnObj, [get](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
        qel::ComPtr<IClassFactory> factory;
        HRESULT hr = get(CLSID_AnnObj, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
        return FAILED(hr) ? hr : factory->CreateInstance(outer, riid, ppv);
      });
    }
    ok_ = ok_ && fixture_.Open3DView({"Cube", "Sphere", "Cone", "Cylinder", "Wedge"}, &view_, RGB(30, 60, 90)) == S_OK;
    if (ok_) {
      vhost::View3D* view = fixture_.Host().View(view_);
      view->State().width = kWidth;
      view->State().height = kHeight;
      ok_ = fixture_.Host().Activate(view_) == S_OK;
    }
  }
  ~CaptureSession() {
    qel::RevokeInProcessClass(CLSID_AnnObj);
    fixture_.Finish();
  }

  bool Ok() const { return ok_; }
  vhost::HostFixture& Fixture() { return fixture_; }
  vhost::View3D* View() { return fixture_.Host().View(view_); }

 private:
  vhost::HostFixture fixture_;
  ULONG view_ = 0;
  bool ok_ = false;
};

CaptureSession& Session() {
  static CaptureSession session;
  return session;
}

void BM_CaptureCommand(benchmark::State& state) {
  CaptureSession& s = Session();
  if (!s.Ok()) {
    state.SkipWithError("host or module did not start");
    return;
  }
  vhost::AnnotationPalette* palette = s.Fixture().Host().Palette();
  for (auto _ : state) {
    s.Fixture().SendCommand(ID_CAPTURE_CURRENT_VIEW);
    state.PauseTiming();
    const bool added = palette->Count() == 1 && s.Fixture().Context().statusTexts.empty();
    palette->Clear();
    s.Fixture().Diagnostics().ClearCalls();
    state.ResumeTiming();
    if (!added) {
      state.SkipWithError("the capture added no entry");
      break;
    }
  }
}

void BM_HostGrab(benchmark::State& state) {
  CaptureSession& s = Session();
  if (!s.Ok()) {
    state.SkipWithError("host or module did not start");
    return;
  }
  for (auto _ : state) {
    for (LONG side : {VIEW3D_GRAB_VIEW_SIZE, LONG{64}}) {
      BYTE* pixels = nullptr;
      ULONG count = 0;
      LONG w = 0, h = 0;
      if (FAILED(s.View()->GrabImage(side, side, side == 64 ? VIEW3D_GRAB_ICON : VIEW3D_GRAB_BGR24, &pixels, &count, &w,
                                     &h))) {
        state.SkipWithError("grab failed");
        return;
      }
      CoTaskMemFree(pixels);
    }
  }
}

void BM_LibpngDirect(benchmark::State& state) {
  CaptureSession& s = Session();
  if (!s.Ok()) {
    state.SkipWithError("host or module did not start");
    return;
  }
  BYTE* grabbed = nullptr;
  ULONG count = 0;
  LONG w = 0, h = 0;
  if (FAILED(s.View()->GrabImage(VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_BGR24, &grabbed, &count, &w,
                                 &h))) {
    state.SkipWithError("grab failed");
    return;
  }
  std::vector<BYTE> pixels(grabbed, grabbed + count);
  CoTaskMemFree(grabbed);
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (LONG k = 0; k < h; ++k) rows[static_cast<size_t>(k)] = pixels.data() + static_cast<size_t>(h - 1 - k) * stride;
  const std::string path = s.Fixture().Folder() + "/direct.png";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (f == nullptr || setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      png_destroy_write_struct(&png, &info);
      if (f) std::fclose(f);
      break;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
}

// The module's own encode path on the same pixels: a picture over the grab, saved by the image
// file front end (what the capture does between the grab and the read-back).
void BM_ImageFileSave(benchmark::State& state) {
  CaptureSession& s = Session();
  if (!s.Ok()) {
    state.SkipWithError("host or module did not start");
    return;
  }
  BYTE* grabbed = nullptr;
  ULONG count = 0;
  LONG w = 0, h = 0;
  if (FAILED(s.View()->GrabImage(VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_VIEW_SIZE, VIEW3D_GRAB_BGR24, &grabbed, &count, &w,
                                 &h))) {
    state.SkipWithError("grab failed");
    return;
  }
  const std::vector<BYTE> pixels(grabbed, grabbed + count);
  CoTaskMemFree(grabbed);
  std::vector<BYTE> working = pixels;
  const std::string path = s.Fixture().Folder() + "/front.png";
  const int32_t size[2] = {w, h};
  for (auto _ : state) {
    state.PauseTiming();
    working = pixels;  // a save may reorder the channels in place
    state.ResumeTiming();
    ImagePtr* picture = new ImagePtr(size, 24, kImageLayoutBGR, working.data(), false);
    picture->AddRef();
    {
      ImageFile file(picture);
      if (file.Save(path.c_str(), kFormatPNG) != 1) state.SkipWithError("save failed");
    }
    picture->Release();
  }
}

// Repetitions give medians that a busy machine disturbs less than single means.
BENCHMARK(BM_CaptureCommand)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImageFileSave)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostGrab)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
