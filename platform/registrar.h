// The registry-script registrar: runs a registry script (the .rgs text form) against the
// registry, registering or unregistering what it describes.
//
// Script form: a root ("HKCR"/"HKEY_CLASSES_ROOT", "HKCU"/"HKEY_CURRENT_USER") followed by a
// braced block of keys. A key is an optional "NoRemove" or "ForceRemove", a name (a bare word
// or a 'quoted' text, '' standing for one quote), an optional default value "= s 'text'" or
// "= d number", and an optional braced block of subkeys and named values
// ("val Name = s 'text'" / "val Name = d 0x10"). Tokens are separated by white space.
//   Registering creates every key and writes its values; a ForceRemove key is first deleted with
// its subkeys. Unregistering deletes each key (after its block) when no subkeys are left,
// a ForceRemove key with all its subkeys; a NoRemove key, its default value and its named
// values are kept while its block is still worked through.
//   "%NAME%" in the text is replaced, before the script is read, by the value given with
// AddReplacement ("%%" is one '%'); an unknown name fails the run. The whole script is read
// before anything is written, so a malformed script changes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

class CRegObject {
 public:
  // Names compare ignoring case; a second value for a name replaces the first.
  HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);
  HRESULT AddReplacement(const char* key, const char* item);  // UTF-8
  HRESULT ClearReplacements();

  // E_INVALIDARG for a null text; E_FAIL for a malformed script or unknown replacement;
  // the registry's failure (as an HRESULT) when a write fails.
  HRESULT StringRegister(LPCOLESTR script);
  HRESULT StringUnregister(LPCOLESTR script);
  HRESULT StringRegister(const char* script);  // UTF-8
  HRESULT StringUnregister(const char* script);

  // The script resource `id` of type `type` (normally "REGISTRY") of a resource handle
  // (platform/resource.h); E_FAIL when there is none.
  HRESULT ResourceRegister(HINSTANCE resources, UINT id, const char* type);
  HRESULT ResourceUnregister(HINSTANCE resources, UINT id, const char* type);

 private:
  HRESULT Run(const char* script, bool reg);
  std::vector<std::pair<std::string, std::string>> replacements_;
};
