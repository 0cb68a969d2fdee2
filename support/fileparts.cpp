#include "support/fileparts.h"

#include <cctype>
#include <string>

CFileSpec::CFileSpec(const char* pathText) : m_fileSpec(pathText) {
  const std::string& text = m_fileSpec.str();
  size_t nameStart = text.find_last_of("\\/");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  // A drive without a folder ("C:file") keeps the drive as its path.
  if (nameStart == 0 && text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
    nameStart = 2;
  std::string name = text.substr(nameStart);
  // Searching the name alone keeps a folder's dot out of it: "v1.2\wing" has no extension. A name
  // of ".prt" gets an empty title.
  size_t dot = name.rfind('.');
  m_path = text.substr(0, nameStart).c_str();
  m_name = name.c_str();
  if (dot == std::string::npos) {
    m_title = name.c_str();
  } else {
    m_title = name.substr(0, dot).c_str();
    m_ext = name.substr(dot).c_str();
  }
}

CFileSpec::~CFileSpec() = default;
