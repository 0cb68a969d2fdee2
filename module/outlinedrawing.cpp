#include "annotation/outlinecgm.h"
#include "module/modulemanager.h"

namespace lorimark {

bool LorimarkModuleManager::WriteOutlineCGM(const OutlinePolylines& polylines, const OutlineExtents& extents,
                                            const SimpleArray<OutlineAttrRecord>& attributes,
                                            const SimpleArray<OutlineAnnoRecord>& annotations, const CQELString& path) {
  ReadOutlinePreferences();
  if (!cgmWriter_) return false;  // web mode creates no writer
  return ::WriteOutlineCGM(cgmWriter_.Get(), polylines, extents, attributes, annotations,
                           OutlineDrawSettings{preserveColorsInUse_, lineThicknessInUse_}, path.c_str());
}

HRESULT LorimarkModuleManager::EmitOutlineVectors(const OutlineExtents&, const OutlinePolylines& polylines,
                                                  const SimpleArray<OutlineAttrRecord>& attributes,
                                                  IDrawingSink* sink) {
  return ::EmitOutlineVectors(polylines, attributes, OutlineDrawSettings{preserveColorsInUse_, lineThicknessInUse_},
                              sink);
}

}  // namespace lorimark
