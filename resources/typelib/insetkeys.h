// Keys of an inset's GREP_METADATA_ATTR set (8-bit text; readers convert them to UTF-16), in
// the order a paste writes them. Values are little-endian u32, 16-byte GUIDs, UTF-16 text with
// its zero, or opaque bytes.
#pragma once

#include "platform/wintypes.h"

constexpr char INSETKEY_CLASS_ID[] = "ClassId";                          // GUID: CLSID_InsetImageAct
constexpr char INSETKEY_MDKEYS_VERSION[] = "KGT_MDKeysVersion";          // u32: INSET_MDKEYS_VERSION
constexpr char INSETKEY_SESSION_DATA[] = "KGT_SessionData";              // bytes
constexpr char INSETKEY_ANN_ID[] = "KGT_AnnId";                          // GUID
constexpr char INSETKEY_MODEL_DATA_UNICODE[] = "KGT_ModelData_Unicode";  // UTF-16 text
constexpr char INSETKEY_NUM_MODELS[] = "KGT_NumModels";                  // u32
constexpr char INSETKEY_RESTORE_X_SIZE[] = "KGT_RestoreXSize";           // u32
constexpr char INSETKEY_RESTORE_Y_SIZE[] = "KGT_RestoreYSize";           // u32
constexpr char INSETKEY_OUTLINE_PRESENT[] = "KGT_OutlinePresent";        // u32 0 or 1
constexpr char INSETKEY_OUTLINE_DISPLAY[] = "KGT_OutlineDisplay";        // u32: 1 outline shown
constexpr char INSETKEY_BG_COLOR[] = "KGT_BGColor";                      // u32 COLORREF layout
// Outline, CGM form.
constexpr char INSETKEY_OUTLINE_CGM_DATA[] = "KGT_OutlineCGMData";  // bytes: a CGM file
// Outline, old form, in writing order.
constexpr char INSETKEY_OUTLINE_VECS[] = "KGT_OutlineVecs";            // bytes
constexpr char INSETKEY_OUTLINE_MARGS[] = "KGT_OutlineMargs";          // bytes
constexpr char INSETKEY_OUTLINE_ATTR[] = "KGT_OutlineAttr";            // bytes
constexpr char INSETKEY_OUTLINE_ATANNOS[] = "KGT_OutlineATAnnos";      // bytes
constexpr char INSETKEY_OUTLINE_COLORS[] = "KGT_OutlineColors";        // u32
constexpr char INSETKEY_OUTLINE_THICKNESS[] = "KGT_OutlineThickness";  // u32
constexpr char INSETKEY_RESTORE_DATA[] = "KGT_RestoreData";            // bytes: the image file
// Read, never written: the base model name in 8-bit text.
constexpr char INSETKEY_MODEL_DATA[] = "KGT_ModelData";

constexpr UI4 INSET_MDKEYS_VERSION = 1;
