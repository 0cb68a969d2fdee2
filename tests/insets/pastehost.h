// The stand-in host with the built module, registered so its annotation and model-metadata
// classes are found, a captured annotation on the palette and 2D documents to paste into; and
// what an outside tool prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostfixture.h"
#include "host/markup.h"
#include "host/palette.h"
#include "resources/resourceids.h"
#include "resources/typelib/all.h"

namespace insettest {

// What a shell command prints, its errors included (outside tools as oracles).
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

constexpr LONG kImageWidth = 120;
constexpr LONG kImageHeight = 90;

class PasteHost {
 public:
  // Loads, registers and binds the module, then captures one view onto the palette and
  // selects it; withOutline captures with an outline (command 196).
  HRESULT Start(bool withOutline = false) {
    HRESULT hr = fixture_.Start();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = Host().RegisterModule())) return hr;
    vhost::View3DState state;
    state.models = {"cube", "cyl"};
    state.width = kImageWidth;
    state.height = kImageHeight;
    state.background = RGB(0x12, 0x34, 0x56);
    if (FAILED(hr = Host().Open3DView(state, &view_))) return hr;
    if (FAILED(hr = fixture_.SendCommand(withOutline ? ID_CAPTURE_VIEW_WITH_OUTLINE : ID_CAPTURE_CURRENT_VIEW)))
      return hr;
    if (Host().Palette()->Count() != 1) return E_FAIL;
    Host().Palette()->Select(0);
    return S_OK;
  }

  // Opens (and so activates) a document with these layers, the first the base layer.
  ULONG Open(const std::vector<std::string>& layers, LONG width = 850, LONG height = 1100,
             bool reconcileTarget = true) {
    vhost::Document2D::Options options;
    options.name = "Sheet" + std::to_string(++documents_);
    options.layers = layers;
    options.pageWidth = width;
    options.pageHeight = height;
    options.reconcileTarget = reconcileTarget;
    ULONG document = 0;
    EXPECT_EQ(Host().Open2DDocument(options, &document), S_OK);
    return document;
  }

  HRESULT Paste() { return fixture_.SendCommand(ID_PASTE_3D_ANNOTATION); }

  vhost::ViewerHost& Host() { return fixture_.Host(); }
  vhost::HostContext& Context() { return fixture_.Context(); }
  vhost::HostDiagnostics& Diagnostics() { return fixture_.Diagnostics(); }
  vhost::HostFixture& Fixture() { return fixture_; }
  vhost::Document2D* Document(ULONG handle) { return Host().Document(handle); }
  vhost::Layer* LayerOf(ULONG document, size_t number) { return Document(document)->LayerAt(number - 1); }

  // Every entity of the document that carries a "ClassId" key.
  std::vector<const vhost::Entity*> TaggedInsets(ULONG document) {
    std::vector<const vhost::Entity*> found;
    vhost::Document2D* d = Document(document);
    for (size_t i = 0; i < d->LayerCount(); ++i)
      for (vhost::Entity& e : d->LayerAt(i)->entities)
        if (vhost::AttributeSet* set = e.Set(GREP_METADATA_ATTR); set && set->Value(INSETKEY_CLASS_ID))
          found.push_back(&e);
    return found;
  }
  size_t EntityCount(ULONG document) {
    size_t n = 0;
    vhost::Document2D* d = Document(document);
    for (size_t i = 0; i < d->LayerCount(); ++i) n += d->LayerAt(i)->entities.size();
    return n;
  }

  // The rectangles the import tool was given since the last ClearCalls, as "L,T,R,B".
  std::vector<std::string> ImportRectangles() {
    std::vector<std::string> out;
    for (const auto& call : Diagnostics().CallsOf("IImageImportTool::ImportFile"))
      out.push_back(call.detail.substr(call.detail.find(' ') + 1));
    return out;
  }

  std::string LastStatus() { return Context().statusTexts.empty() ? "" : Context().statusTexts.back(); }

  std::string Finish() { return fixture_.Finish(); }

 private:
  vhost::HostFixture fixture_;
  ULONG view_ = 0;
  int documents_ = 0;
};

}  // namespace insettest
