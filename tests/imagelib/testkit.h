// Shared helpers of the image library tests: outside tools and the shell, whole files, a scratch
// folder per test, a recorder of what the library shows, held pictures, binary PNM files and
// bilevel pixel comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "imagelib/image.h"
#include "imagelib/imgerror.h"
#include "platform/comptr.h"
#include "platform/msgbox.h"
#include "platform/tempfolder.h"

namespace testkit {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Outside tools.

inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HavePillow() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// Exit status of a shell command, its output left as it goes.
inline int RunCommand(const std::string& cmd) { return std::system(cmd.c_str()); }

// Exit status of a shell command; its complaints are dropped.
inline int Shell(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }

// Exit status of a shell command with all its output dropped.
inline int ShellQuiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Standard output of a shell command, and its exit status.
inline std::string ShellOutput(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Whole files; a missing file reads as empty.

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---------------------------------------------------------------------------------------------
// Scratch folders.

using ScratchDir = qel::TempFolder;

// A fixture with a fresh scratch folder for every test; it goes after TearDown. Derived fixtures
// use dir_ and Path and must not declare a dir_ of their own (it would hide this one, empty).
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Made());
    dir_ = scratch_.Dir();
  }
  std::string Path(const std::string& name) const { return scratch_.File(name); }

  ScratchDir scratch_;
  std::string dir_;
};

// ---------------------------------------------------------------------------------------------
// What the library shows.

// Every message box (caption|text, and its type) and every text line while alive; nothing reaches
// the terminal.
class Recorder {
 public:
  Recorder() {
    oldBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes.push_back(std::string(r.caption ? r.caption : "") + "|" + (r.text ? r.text : ""));
      types.push_back(r.type);
      return IDOK;
    });
    oldSink_ = image_set_text_sink([this](ImageTextStream s, const char* t) {
      ++lines;
      text += t;
      (s == ImageTextStream::Out ? out : err) += t;
    });
  }
  ~Recorder() {
    SetMessageBoxHandler(oldBox_);
    image_set_text_sink(oldSink_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<std::string> boxes;
  std::vector<UINT> types;
  std::string text;      // both streams in order
  std::string out, err;  // each stream
  int lines = 0;

 private:
  MessageBoxHandler oldBox_;
  ImageTextSink oldSink_;
};

// ---------------------------------------------------------------------------------------------
// Pictures.

// A picture held for a scope: the interface holder every test uses. Made from a new picture it
// takes the picture's first reference, as Image handles do.
using Held = qel::ComPtr<ImagePtr>;

inline ImagePtr* NewPicture(int32_t w, int32_t h, int32_t bits = 1, int32_t layout = kImageLayoutGrey) {
  const int32_t size[2] = {w, h};
  return new ImagePtr(size, bits, layout, nullptr, true);
}

// Row y counted from the top; for a tiled picture through the tile cache.
inline const uint8_t* TopRow(ImagePtr* img, int32_t y) { return img->GetRow(img->size[1] - 1 - y); }

// Bit (x, y from the top) of a 1-bit picture, most significant bit leftmost.
inline bool Bit(ImagePtr* img, int32_t x, int32_t y) { return (TopRow(img, y)[x / 8] >> (7 - x % 8)) & 1; }

// The first w pixels of the h rows of two 1-bit pictures (flat or tiled) are the same; fill bits
// past w do not count.
inline void ExpectSameBits(ImagePtr* a, ImagePtr* b, int32_t w, int32_t h) {
  ASSERT_GE(a->size[0], w);
  ASSERT_GE(b->size[0], w);
  ASSERT_EQ(a->size[1], h);
  ASSERT_EQ(b->size[1], h);
  const int32_t whole = w / 8;
  const uint8_t mask = static_cast<uint8_t>(0xFF00u >> (w % 8));
  for (int32_t y = 0; y < h; ++y) {
    // Copied: the tile cache may reuse the row's memory when the second row is fetched.
    const uint8_t* ra = TopRow(a, y);
    ASSERT_TRUE(ra);
    const Bytes first(ra, ra + (w + 7) / 8);
    const uint8_t* rb = TopRow(b, y);
    ASSERT_TRUE(rb);
    ASSERT_EQ(0, std::memcmp(first.data(), rb, static_cast<size_t>(whole))) << "row " << y;
    if (w % 8) {
      ASSERT_EQ(first[whole] & mask, rb[whole] & mask) << "row " << y;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Binary PNM (P5 grey or P6 colour, maxval 255), the form the outside tools exchange.

struct Pnm {
  int w = 0, h = 0, channels = 0;
  Bytes data;  // rows top first
};

inline bool ParsePnm(const Bytes& b, Pnm* out) {
  size_t i = 0;
  auto token = [&]() -> std::string {
    while (i < b.size()) {
      if (b[i] == '#') {
        while (i < b.size() && b[i] != '\n') ++i;
      } else if (isspace(b[i])) {
        ++i;
      } else {
        break;
      }
    }
    std::string t;
    while (i < b.size() && !isspace(b[i])) t += static_cast<char>(b[i++]);
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  out->channels = magic == "P5" ? 1 : 3;
  out->w = std::atoi(token().c_str());
  out->h = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255) return false;
  ++i;
  if (out->w < 0 || out->h < 0) return false;
  const size_t n = static_cast<size_t>(out->w) * out->h * out->channels;
  if (i > b.size() || n > b.size() - i) return false;
  out->data.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + n));
  return true;
}

inline Bytes MakePnm(const Pnm& p) {
  const std::string head =
      std::string(p.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

}  // namespace testkit
