// The host components the module creates (GUID generator, CGM writer, outline generator), the
// drawing interface shared by the CGM writer and an image view's loadee, the records passed to
// it, and the page-loader face the module manager offers an image view.
#pragma once

#include <cstddef>

#include "resources/typelib/iidof.h"

struct IXRObjectBroker;

// --- GUID generator -----------------------------------------------------------------------------
struct IGuidGenerator : IUnknown {
  STDMETHOD(CreateGuid)(GUID* p_Guid_o) PURE;

 protected:
  ~IGuidGenerator() = default;
};

// --- drawing records ------------------------------------------------------------------------------
// The records have the byte offsets of the 32-bit system; the size argument of each Set*Attributes
// call is the record's constant below, never sizeof. Fields named vNN are the value at byte NN;
// the module fills them as its outline drawing requires and the writer interprets them.
// Every field the module does not name is 0.
constexpr ULONG CGM_PEN_RECORD_SIZE = 84;
constexpr ULONG CGM_FILL_RECORD_SIZE = 88;
constexpr ULONG CGM_PICTURE_RECORD_SIZE = 148;
constexpr ULONG CGM_TEXT_RECORD_SIZE = 140;
constexpr ULONG CGM_FONT_RECORD_SIZE = 0;  // a text record that only announces a font

struct CGMPenRecord {
  LONG v0;  // -1
  LONG v4;
  ULONG colour[3];  // 8, 12, 16
  LONG v20;
  LONG v24;  // 1
  LONG v28;
  FLOAT lineWidth;  // 32
  LONG v36[12];
};
static_assert(sizeof(CGMPenRecord) == CGM_PEN_RECORD_SIZE && offsetof(CGMPenRecord, lineWidth) == 32);

struct CGMFillRecord {
  LONG v0;  // -1
  BYTE v4;  // 1
  BYTE v5[7];
  ULONG colour[3];  // 12, 16, 20
  LONG v24;
  LONG v28;  // 1
  LONG v32[14];
};
static_assert(sizeof(CGMFillRecord) == CGM_FILL_RECORD_SIZE && offsetof(CGMFillRecord, colour) == 12);

struct CGMPictureRecord {
  LONG v0;  // 2 for the whole drawing, -1 per text annotation
  LONG v4[5];
  LONG v24;  // 1 for the whole drawing
  LONG v28[8];
  BYTE v60;  // 1 per text annotation
  BYTE v61[3];
  LONG v64[21];
};
static_assert(sizeof(CGMPictureRecord) == CGM_PICTURE_RECORD_SIZE && offsetof(CGMPictureRecord, v60) == 60);

// Two fields of the 32-bit record are text pointers, which do not fit 32 bits here: their words
// (28, 32) stay 0 and the pointers travel in the two members after the 140 bytes.
struct CGMTextRecord {
  LONG v0;  // -1
  LONG v4;
  ULONG colour[3];  // 8, 12, 16
  LONG v20;
  LONG v24;   // 0
  ULONG v28;  // see fontName
  ULONG v32;  // see altText
  LONG v36;   // 2
  FLOAT v40;  // 1.0
  LONG v44;
  FLOAT height;  // 48
  FLOAT v52;     // 1.0
  LONG v56[2];
  FLOAT v64;  // -1.0
  LONG v68;
  LONG v72;  // 2
  LONG v76;  // 2
  LONG v80[5];
  LONG v100;  // -1
  LONG v104[6];
  LONG v128;  // 1
  LONG v132[2];
  const char* fontName;  // narrow font name, NUL-terminated (byte 28 of the 32-bit record)
  const char* altText;   // an empty narrow text (byte 32 of the 32-bit record)
};
static_assert(offsetof(CGMTextRecord, height) == 48 && offsetof(CGMTextRecord, v100) == 100 &&
              offsetof(CGMTextRecord, v128) == 128 && offsetof(CGMTextRecord, fontName) >= CGM_TEXT_RECORD_SIZE);

// --- drawing interface ----------------------------------------------------------------------------
// The drawing calls of a loadee (an image view's drawing sink). ICGMWriter has the same slots
// first, so the outline drawing takes either. Groups and pictures are handles the callee writes
// into the ULONG the caller passes holding 0. Coordinates are sheet units.
struct IDrawingSink : IUnknown {
  STDMETHOD(BeginGroup)(ULONG* p_hGroup_io) PURE;
  STDMETHOD(EndGroup)() PURE;
  STDMETHOD(DrawPolyline)(ULONG* p_hGroup_io, ULONG ulCount, const double* p_dX_i, const double* p_dY_i) PURE;
  STDMETHOD(DrawRectangle)(ULONG* p_hGroup_io, double dX1, double dY1, double dX2, double dY2) PURE;
  STDMETHOD(DrawCircle)(ULONG* p_hGroup_io, double dCentreX, double dCentreY, double dRadius) PURE;
  // The module passes 0.0 for dAngle and 1 for lFlags.
  STDMETHOD(DrawText)(ULONG* p_hGroup_io, double dX, double dY, double dAngle, double dWidth, double dHeight,
                      LPCWSTR szText, LONG lFlags) PURE;
  STDMETHOD(SetLineAttributes)(ULONG cbRecord, const CGMPenRecord* pRecord) PURE;
  STDMETHOD(SetFillAttributes)(ULONG cbRecord, const CGMFillRecord* pRecord) PURE;
  // cbRecord CGM_TEXT_RECORD_SIZE, or CGM_FONT_RECORD_SIZE for a font announcement.
  STDMETHOD(SetTextAttributes)(ULONG cbRecord, const CGMTextRecord* pRecord) PURE;
  STDMETHOD(SetPictureAttributes)(ULONG cbRecord, const CGMPictureRecord* pRecord) PURE;
  STDMETHOD(SetLineWidth)(FLOAT fWidth) PURE;

 protected:
  ~IDrawingSink() = default;
};

// The host's CGM writer component: the drawing calls above, written as a binary CGM file.
struct ICGMWriter : IDrawingSink {
  STDMETHOD(Open)(LPCSTR szPath) PURE;
  STDMETHOD(SetExtents)(double dLeft, double dRight, double dTop, double dBottom) PURE;
  STDMETHOD(BeginPicture)(ULONG* p_hPicture_io) PURE;
  // Ends the picture and the file.
  STDMETHOD(Close)() PURE;

 protected:
  ~ICGMWriter() = default;
};

// --- outline generator ----------------------------------------------------------------------------
// Writes the visible edges of a 3D view as a CGM file.
struct IOutlineGenerator : IUnknown {
  // S_FALSE: the generator declines this view (the capture then stores nothing). ulFlags 0.
  STDMETHOD(Init)(ULONG hView, IXRObjectBroker* pBroker, ULONG ulFlags) PURE;
  STDMETHOD(WriteCGM)(LPCSTR szPath) PURE;

 protected:
  ~IOutlineGenerator() = default;
};

// --- page loader ------------------------------------------------------------------------------------
// A loader of document pages for a host image view; the view's loadee offers IDrawingSink.
struct ILoader : IUnknown {
  STDMETHOD(get_Capabilities)(ULONG* pVal) PURE;
  STDMETHOD(get_Filename)(LPWSTR* pVal) PURE;
  STDMETHOD(put_Filename)(LPWSTR newVal) PURE;
  STDMETHOD(LoadPage)(IUnknown* loadee, LONG block) PURE;
  STDMETHOD(get_PageNumber)(LONG* pVal) PURE;
  STDMETHOD(put_PageNumber)(LONG newVal) PURE;
  STDMETHOD(get_Progress)(double* percentDone) PURE;
  STDMETHOD(get_TotalPages)(LONG* pVal) PURE;
  STDMETHOD(get_Version)(ULONG* pVal) PURE;
  STDMETHOD(getExtents)(double* left, double* right, double* top, double* bottom) PURE;
  STDMETHOD(get_Units)(LONG* pVal) PURE;
  STDMETHOD(getDensity)(double* xDensity, double* yDensity) PURE;
  STDMETHOD(IsLoadable)(LPWSTR Filename, INT* pPriority) PURE;
  STDMETHOD(get_SupportedExtension)(LPWSTR extensions) PURE;

 protected:
  ~ILoader() = default;
};

QEL_DECLARE_IID(IGuidGenerator)
QEL_DECLARE_IID(IDrawingSink)
QEL_DECLARE_IID(ICGMWriter)
QEL_DECLARE_IID(IOutlineGenerator)
QEL_DECLARE_IID(ILoader)
