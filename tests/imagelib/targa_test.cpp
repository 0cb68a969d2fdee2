// Targa codec: files written by ImageMagick, netpbm and Pillow read with the pixels those tools
// decode, our files open there with ours, orientation and run-length rules, hostile files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/codecs/targacodec.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "imagelib/imgerror.h"
#include "platform/msgbox.h"
#include "tests/imagelib/testkit.h"

namespace {

using namespace testkit;

Bytes Header(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor = 0, uint8_t idLength = 0,
             uint16_t mapLength = 0, uint8_t mapBits = 0) {
  return {idLength,
          uint8_t(mapLength ? 1 : 0),
          type,
          0,
          0,
          uint8_t(mapLength),
          uint8_t(mapLength >> 8),
          mapBits,
          0,
          0,
          0,
          0,
          uint8_t(w),
          uint8_t(w >> 8),
          uint8_t(h),
          uint8_t(h >> 8),
          depth,
          descriptor};
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// w x h pixels of n bytes, file order: row after row as given.
Bytes PixelBytes(int w, int h, int n, int seed = 0) {
  Bytes b;
  for (int i = 0; i < w * h * n; ++i) b.push_back(static_cast<uint8_t>(i * 11 + seed * 5 + 1));
  return b;
}

// The picture's pixels as R, G, B, A per pixel, top row first, whatever its layout.
Bytes Rgba(const ImagePtr* img) {
  Bytes out;
  for (int y = 0; y < img->size[1]; ++y) {
    const BYTE* row = img->pixels + static_cast<size_t>(img->size[1] - 1 - y) * img->rowBytes;
    for (int x = 0; x < img->size[0]; ++x) {
      if (img->layout == kImageLayoutGrey) {
        out.insert(out.end(), {row[x], row[x], row[x], 255});
      } else if (img->layout == kImageLayoutBGR) {
        const BYTE* p = row + 3 * x;
        out.insert(out.end(), {p[2], p[1], p[0], 255});
      } else {
        const BYTE* p = row + 4 * x;
        out.insert(out.end(), {p[0], p[1], p[2], p[3]});
      }
    }
  }
  return out;
}

// Rows of w pixels of n bytes in the opposite order.
Bytes FlipRows(const Bytes& b, size_t rowBytes) {
  Bytes out;
  for (size_t r = b.size() / rowBytes; r-- > 0;)
    out.insert(out.end(), b.begin() + r * rowBytes, b.begin() + (r + 1) * rowBytes);
  return out;
}

class TargaTest : public testkit::ScratchTest {
 protected:
  ImagePtr* Read(const std::string& name) { return TargaCodec::Read(Path(name).c_str(), CodecParams()); }
  ImagePtr* ReadBytes(const Bytes& b) {
    WriteAll(Path("t.tga"), b);
    return Read("t.tga");
  }

  // What Pillow decodes a file to, as R, G, B, A top row first.
  bool Oracle(const std::string& file, Bytes* rgba) {
    const std::string out = Path("oracle.rgba");
    std::remove(out.c_str());
    if (Shell("/usr/bin/python3 -c \"from PIL import Image; open('" + out + "','wb').write(Image.open('" + file +
              "').convert('RGBA').tobytes())\"") != 0)
      return false;
    *rgba = ReadAll(out);
    return true;
  }
};

TEST_F(TargaTest, ReadsFilesOtherToolsWrite) {
  const bool magick = HaveTool("convert"), netpbm = HaveTool("ppmtotga"), pillow = HavePillow();
  if (!pillow) GTEST_SKIP() << "Pillow, the decoder compared with, is not installed";
  // The source: colours in every channel, and an alpha ramp for the 32-bit files.
  ASSERT_EQ(Shell("cd '" + dir_ +
                  "' && /usr/bin/python3 -c \"from PIL import Image; im=Image.new('RGB',(23,9)); "
                  "im.putdata([((x*37)%256,(y*50)%256,((x+y)*20)%256) for y in range(9) for x in range(23)]); "
                  "im.save('a.ppm'); a=im.convert('RGBA'); a.putalpha(Image.linear_gradient('L').resize((23,9))); "
                  "a.save('a.png')\""),
            0);
  const Bytes source = ReadAll(Path("a.ppm"));
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image; ";
  struct Case {
    bool have;
    const char* name;
    std::string cmd;
    int bits;
  } cases[] = {
      {magick, "im-24.tga", "convert a.ppm im-24.tga", 24},
      {magick, "im-24-rle.tga", "convert a.ppm -compress RLE im-24-rle.tga", 24},
      {magick, "im-32.tga", "convert a.png im-32.tga", 32},
      {magick, "im-32-rle.tga", "convert a.png -compress RLE im-32-rle.tga", 32},
      {magick, "im-8.tga", "convert a.ppm -colorspace gray im-8.tga", 8},
      {netpbm, "nb-24-rle.tga", "ppmtotga -rgb a.ppm > nb-24-rle.tga", 24},
      {netpbm, "nb-24.tga", "ppmtotga -rgb -norle a.ppm > nb-24.tga", 24},
      {netpbm, "nb-8-rle.tga", "ppmtotga -mono a.ppm > nb-8-rle.tga", 8},
      {pillow, "pil-24.tga", py + "Image.open('a.ppm').save('pil-24.tga')\"", 24},
      {pillow, "pil-24-top.tga", py + "Image.open('a.ppm').save('pil-24-top.tga', orientation=1)\"", 24},
      {pillow, "pil-24-rle.tga", py + "Image.open('a.ppm').save('pil-24-rle.tga', rle=True)\"", 24},
      {pillow, "pil-32-rle.tga", py + "Image.open('a.png').save('pil-32-rle.tga', rle=True)\"", 32},
      {pillow, "pil-8.tga", py + "Image.open('a.ppm').convert('L').save('pil-8.tga')\"", 8},
      {pillow, "pil-8-rle.tga", py + "Image.open('a.ppm').convert('L').save('pil-8-rle.tga', rle=True)\"", 8},
  };
  for (const Case& c : cases) {
    if (!c.have) continue;
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Shell("cd '" + dir_ + "' && " + c.cmd), 0);
    Bytes want;
    ASSERT_TRUE(Oracle(Path(c.name), &want));
    Held img(Read(c.name));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bitsPerPixel, c.bits);
    EXPECT_EQ(img->layout, c.bits == 8 ? kImageLayoutGrey : c.bits == 24 ? kImageLayoutBGR : kImageLayoutRGBA);
    const Bytes got = Rgba(img);
    EXPECT_EQ(got, want);
    if (c.bits == 24) {  // and the colours are those of the source
      Bytes rgb;
      for (size_t i = 0; i < got.size(); i += 4) rgb.insert(rgb.end(), got.begin() + i, got.begin() + i + 3);
      // ImageMagick 6 stores the top row first under a bottom-left descriptor, so every reader
      // that follows the descriptor (Pillow, netpbm, this one) sees its files upside down.
      const Bytes pixels(source.end() - 23 * 9 * 3, source.end());
      EXPECT_EQ(rgb, std::string(c.name).rfind("im-", 0) == 0 ? FlipRows(pixels, 23 * 3) : pixels);
    }
  }
  if (netpbm) {
    Recorder rec;
    ASSERT_EQ(Shell("cd '" + dir_ + "' && ppmtotga -cmap a.ppm > nb-map.tga"), 0);
    EXPECT_EQ(Read("nb-map.tga"), nullptr);
    EXPECT_EQ(rec.err, "targa read: unsupported type: 9\n");
  }
}

// 15- and 16-bit colour widens to 24-bit B, G, R as the other readers widen it.
TEST_F(TargaTest, FifteenAndSixteenBitsWidenLikeOtherReaders) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow, the decoder compared with, is not installed";
  Bytes px;
  for (int v = 0; v < 32; ++v) {
    const int word = (v << 10) | (((v * 7) % 32) << 5) | ((31 - v) % 32) | (v & 1 ? 0x8000 : 0);
    px.push_back(uint8_t(word)), px.push_back(uint8_t(word >> 8));
  }
  // Pillow reads 16-bit files only; a 15-bit file has the same pixels without the attribute bit.
  WriteAll(Path("w16.tga"), Cat(Header(2, 16, 2, 16), px));
  Bytes want;
  ASSERT_TRUE(Oracle(Path("w16.tga"), &want));
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
  WriteAll(Path("w15.tga"), Cat(Header(2, 16, 2, 15), px));
  for (const char* name : {"w16.tga", "w15.tga"}) {
    SCOPED_TRACE(name);
    Held img(Read(name));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bitsPerPixel, 24);
    EXPECT_EQ(img->layout, kImageLayoutBGR);
    EXPECT_EQ(Rgba(img), want);
  }
}

// Our 8-, 24- and 32-bit files decode in Pillow, ImageMagick and netpbm to our pixels.
TEST_F(TargaTest, OurFilesOpenInOtherTools) {
  const bool magick = HaveTool("convert"), netpbm = HaveTool("tgatoppm"), pillow = HavePillow();
  if (!magick && !netpbm && !pillow) GTEST_SKIP() << "no Targa tool installed";
  const int32_t size[2] = {23, 9};
  auto make = [&](int32_t bits, int32_t layout) {
    auto* p = new ImagePtr(size, bits, layout, nullptr, true);
    for (int32_t i = 0; i < p->rowBytes * 9; ++i) p->pixels[i] = static_cast<BYTE>(i * 29 + 7);
    return p;
  };
  struct Case {
    const char* name;
    ImagePtr* picture;
    uint8_t type;
  } cases[] = {
      {"grey.tga", make(8, kImageLayoutGrey), 3},
      {"bgr.tga", make(24, kImageLayoutBGR), 2},
      {"rgba.tga", make(32, kImageLayoutRGBA), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image held(c.picture);
    const Bytes want = Rgba(c.picture);
    ASSERT_EQ(TargaCodec::Write(Path(c.name).c_str(), c.picture, CodecParams()), 1);
    const Bytes file = ReadAll(Path(c.name));
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[2], c.type);
    EXPECT_EQ(file[16], c.picture->bitsPerPixel);
    EXPECT_EQ(file.size(), 18u + 23 * 9 * (c.picture->bitsPerPixel / 8));
    // ImageMagick 6 reads a bottom-left file with its first row on top (the mirror of how it
    // writes them), so its decode is our picture upside down.
    struct Decoder {
      bool have;
      std::string cmd;
      bool alpha;
      bool flipped = false;
    } decoders[] = {
        {pillow,
         "/usr/bin/python3 -c \"from PIL import Image; open('" + Path("o.rgba") + "','wb').write(Image.open('" +
             Path(c.name) + "').convert('RGBA').tobytes())\"",
         true},
        {magick, "convert '" + Path(c.name) + "' -depth 8 rgba:'" + Path("o.rgba") + "'", true, true},
        {netpbm,
         "tgatoppm '" + Path(c.name) +
             "' | /usr/bin/python3 -c \"import sys; d=sys.stdin.buffer.read(); "
             "open('" +
             Path("o.rgba") + "','wb').write(b''.join(d[-23*9*3:][i:i+3]+b'\\xff' for i in range(0,23*9*3,3)))\"",
         false},
    };
    for (const Decoder& d : decoders) {
      if (!d.have) continue;
      SCOPED_TRACE(d.cmd);
      std::remove(Path("o.rgba").c_str());
      ASSERT_EQ(Shell(d.cmd), 0);
      Bytes got = ReadAll(Path("o.rgba"));
      Bytes expect = want;
      if (!d.alpha)
        for (size_t i = 3; i < expect.size(); i += 4) expect[i] = 255;
      EXPECT_EQ(got, d.flipped ? FlipRows(expect, 23 * 4) : expect);
    }
  }
}

// Descriptor bits 4 and 5 place the first file row and the pixel order; 8 alpha bits change
// nothing; packets crossing row ends give the uncompressed picture.
TEST_F(TargaTest, OrientationAndRunLength) {
  const int w = 5, h = 3;
  Bytes rows = PixelBytes(w, h, 4);
  ImagePtr* bottom = ReadBytes(Cat(Header(2, w, h, 32, 0x08), rows));
  ASSERT_NE(bottom, nullptr);
  // File row 0 is the bottom row, stored as R, G, B, A.
  EXPECT_EQ(Bytes(bottom->pixels, bottom->pixels + 4), (Bytes{rows[2], rows[1], rows[0], rows[3]}));

  Bytes flipped;
  for (int r = h - 1; r >= 0; --r)
    flipped.insert(flipped.end(), rows.begin() + r * w * 4, rows.begin() + (r + 1) * w * 4);
  ImagePtr* top = ReadBytes(Cat(Header(2, w, h, 32, 0x28), flipped));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Rgba(top), Rgba(bottom));

  Bytes mirrored;
  for (int r = 0; r < h; ++r)
    for (int x = w - 1; x >= 0; --x)
      mirrored.insert(mirrored.end(), rows.begin() + (r * w + x) * 4, rows.begin() + (r * w + x + 1) * 4);
  ImagePtr* mirror = ReadBytes(Cat(Header(2, w, h, 32, 0x18), mirrored));
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(Rgba(mirror), Rgba(bottom));
  Bytes both;
  for (int r = h - 1; r >= 0; --r)
    both.insert(both.end(), mirrored.begin() + r * w * 4, mirrored.begin() + (r + 1) * w * 4);
  ImagePtr* topMirror = ReadBytes(Cat(Header(2, w, h, 32, 0x38), both));
  ASSERT_NE(topMirror, nullptr);
  EXPECT_EQ(Rgba(topMirror), Rgba(bottom));

  // Run-length: a raw packet of 7 pixels (row 0 and two of row 1), a run of 4 equal pixels
  // (the rest of row 1 and one of row 2), a raw packet of the last 4.
  Bytes uniform = rows;
  for (int i = 7; i < 11; ++i) std::memcpy(&uniform[i * 4], &rows[7 * 4], 4);
  Bytes rle = {0x06};
  rle.insert(rle.end(), uniform.begin(), uniform.begin() + 7 * 4);
  rle.push_back(0x83);
  rle.insert(rle.end(), uniform.begin() + 7 * 4, uniform.begin() + 8 * 4);
  rle.push_back(0x03);
  rle.insert(rle.end(), uniform.begin() + 11 * 4, uniform.end());
  ImagePtr* raw = ReadBytes(Cat(Header(2, w, h, 32, 0x08), uniform));
  ImagePtr* packed = ReadBytes(Cat(Header(10, w, h, 32, 0x08), rle));
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(Rgba(packed), Rgba(raw));
  for (ImagePtr* p : {bottom, top, mirror, topMirror, raw, packed}) p->Release();
}

// The identification field and a 256-entry colour map of 24-bit entries (768 bytes) are skipped.
TEST_F(TargaTest, SkipsIdentificationAndColourMap) {
  const Bytes px = PixelBytes(4, 2, 3);
  Held plain(ReadBytes(Cat(Header(2, 4, 2, 24), px)));
  ASSERT_NE(plain, nullptr);
  Bytes withMap = Header(2, 4, 2, 24, 0, 5, 256, 24);
  withMap.insert(withMap.end(), 5 + 768, 0xAB);
  Held mapped(ReadBytes(Cat(withMap, px)));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(Rgba(mapped), Rgba(plain));
}

// A 32-bit picture written and read back keeps its R, G, B, A bytes; through the front end a
// 24-bit picture goes as 32 bits and an 8-bit one as a grey file.
TEST_F(TargaTest, RoundTrips) {
  const int32_t size[2] = {7, 3};
  Image rgba(new ImagePtr(size, 32, kImageLayoutRGBA, nullptr, true));
  for (int32_t i = 0; i < rgba.GetImage()->rowBytes * 3; ++i) rgba.GetImage()->pixels[i] = static_cast<BYTE>(i * 3 + 1);
  ASSERT_EQ(TargaCodec::Write(Path("r.tga").c_str(), rgba.GetImage(), CodecParams()), 1);
  const Bytes file = ReadAll(Path("r.tga"));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header(2, 7, 3, 32));
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes{7, 4, 1, 10}));  // B, G, R, A of pixel 0
  Held back(Read("r.tga"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(0, std::memcmp(back->pixels, rgba.GetImage()->pixels, 7 * 4 * 3));

  Image bgr(new ImagePtr(size, 24, kImageLayoutBGR, nullptr, true));
  for (int32_t i = 0; i < bgr.GetImage()->rowBytes * 3; ++i) bgr.GetImage()->pixels[i] = static_cast<BYTE>(i * 5);
  ImageFile colour(bgr.GetImage());
  ASSERT_EQ(colour.Save(Path("c.tga").c_str(), kFormatTarga), 1);
  EXPECT_EQ(ReadAll(Path("c.tga"))[16], 32);
  ImageFile loaded;
  ASSERT_EQ(loaded.Load(Path("c.tga").c_str()), 1);
  EXPECT_EQ(loaded.GetImage()->layout, kImageLayoutBGR);
  EXPECT_EQ(Rgba(loaded.GetImage()), Rgba(bgr.GetImage()));

  Image grey(new ImagePtr(size, 8, kImageLayoutGrey, nullptr, true));
  for (int32_t i = 0; i < grey.GetImage()->rowBytes * 3; ++i) grey.GetImage()->pixels[i] = static_cast<BYTE>(i * 9);
  ImageFile g(grey.GetImage());
  ASSERT_EQ(g.Save(Path("g.tga").c_str(), kFormatTarga), 1);
  const Bytes gf = ReadAll(Path("g.tga"));
  EXPECT_EQ(Bytes(gf.begin(), gf.begin() + 18), Header(3, 7, 3, 8));
  Held gb(Read("g.tga"));
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(Rgba(gb), Rgba(grey.GetImage()));
  // Grey files of the earlier writer (8 bits, type 2) still read.
  Bytes old = gf;
  old[2] = 2;
  Held ob(ReadBytes(old));
  ASSERT_NE(ob, nullptr);
  EXPECT_EQ(Rgba(ob), Rgba(grey.GetImage()));
}

TEST_F(TargaTest, WriterRefusalsAndFailures) {
  const int32_t size[2] = {4, 4};
  for (int32_t bits : {1, 4, 16}) {
    SCOPED_TRACE(bits);
    Recorder rec;
    Image p(new ImagePtr(size, bits, kImageLayoutGrey, nullptr, true));
    EXPECT_EQ(TargaCodec::Write(Path("r.tga").c_str(), p.GetImage(), CodecParams()), 0);
    EXPECT_TRUE(rec.err.empty());
  }
  EXPECT_EQ(TargaCodec::Write(Path("n.tga").c_str(), nullptr, CodecParams()), 0);
  Image big(new ImagePtr(size, 24, kImageLayoutBGR, nullptr, true));
  {
    Recorder rec;
    EXPECT_EQ(TargaCodec::Write(Path("no/dir/x.tga").c_str(), big.GetImage(), CodecParams()), 0);
    EXPECT_EQ(rec.err, "targa write: can't open output file " + Path("no/dir/x.tga") + "\n");
  }
  if (access("/dev/full", W_OK) == 0) {
    Recorder rec;
    EXPECT_EQ(TargaCodec::Write("/dev/full", big.GetImage(), CodecParams()), 0);
    EXPECT_EQ(rec.err, "targa write: write pixel data error\n");
  }
}

TEST_F(TargaTest, HostileFilesFailCleanly) {
  const std::string pixelError = "targa read: read pixel data error\n";
  const Bytes header = Header(2, 4, 4, 24);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string err;
  } cases[] = {
      {"missing", {}, ""},  // replaced below by a path that does not exist
      {"empty", {}, "targa read: error reading header information\n"},
      {"cut header", Bytes(header.begin(), header.begin() + 17), "targa read: error reading header information\n"},
      {"zero width", Cat(Header(2, 0, 4, 24), PixelBytes(4, 4, 3)), ""},
      {"depth 0", Cat(Header(2, 4, 4, 0), PixelBytes(4, 4, 3)), ""},
      {"depth 33", Cat(Header(2, 4, 4, 33), PixelBytes(4, 4, 5)), ""},
      {"depth 12", Cat(Header(2, 4, 4, 12), PixelBytes(4, 4, 2)), "targa read: unsupported pixel depth: 12\n"},
      {"grey of 16 bits", Cat(Header(3, 4, 4, 16), PixelBytes(4, 4, 2)), "targa read: unsupported pixel depth: 16\n"},
      {"colour-mapped", Cat(Header(1, 4, 4, 8, 0, 0, 2, 24), PixelBytes(4, 4, 2)), "targa read: unsupported type: 1\n"},
      {"bad map entry", Cat(Header(2, 4, 4, 24, 0, 0, 2, 7), PixelBytes(4, 4, 3)),
       "targa read: bad map entry size: 7\n"},
      {"raw rows cut", Cat(Header(2, 4, 4, 24), PixelBytes(4, 3, 3)), pixelError},
      {"run cut inside a pixel", Cat(Header(10, 4, 4, 24), {0x8F, 1, 2}), pixelError},
      {"raw packet cut", Cat(Header(10, 4, 4, 24), {0x0F, 1, 2, 3, 4, 5, 6}), pixelError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    std::string path = Path("bad.tga");
    if (std::string(c.what) == "missing") {
      path = Path("missing.tga");
    } else {
      WriteAll(path, c.bytes);
    }
    EXPECT_EQ(TargaCodec::Read(path.c_str(), CodecParams()), nullptr);
    if (std::string(c.what) == "missing")
      EXPECT_EQ(rec.err, "targa read: can't open input file " + path + "\n");
    else
      EXPECT_EQ(rec.err, c.err);
    EXPECT_TRUE(rec.boxes.empty());
  }
}

TEST_F(TargaTest, CommittedHostileFiles) {
  const char* env = std::getenv("QEL_TEST_DATA");
  const std::string base = std::string(env ? env : QEL_TEST_DATA) + "/targa/";
  for (const char* name : {"truncated-rle.tga", "bomb-65535x65535.tga", "id-past-end.tga"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(ReadAll(base + name).empty()) << "fixture missing";
    Recorder rec;
    EXPECT_EQ(TargaCodec::Read((base + name).c_str(), CodecParams()), nullptr);
    EXPECT_EQ(rec.err, "targa read: read pixel data error\n");
    EXPECT_TRUE(rec.boxes.empty());
  }
  // The surplus of a packet that runs past the picture is dropped.
  Recorder rec;
  Held img(TargaCodec::Read((base + "crash-rle-overrun.tga").c_str(), CodecParams()));
  ASSERT_NE(img, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const BYTE* p = img->pixels + y * img->rowBytes + 3 * x;
      EXPECT_EQ(Bytes(p, p + 3), (Bytes{1, 2, 3}));
    }
}

TEST_F(TargaTest, HeaderProbeAndDump) {
  WriteAll(Path("h.tga"), Cat(Header(2, 640, 480, 32, 0x28, 0, 0, 0), PixelBytes(1, 1, 4)));
  TargaCodec codec;
  int32_t size[2] = {0, 0}, code = 0;
  EXPECT_EQ(codec.GetInfo(Path("h.tga").c_str(), size, &code), 1);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
  EXPECT_EQ(code, kImageLayoutRGBA);
  Recorder rec;
  codec.DumpHeader();
  EXPECT_EQ(rec.out,
            "numid:   0\nmaptyp:  0\nimgtyp:  2\nmaporig: 0\nmapsize: 0\nmapbits: 0\norigin:  (0, 0)\n"
            "size:    640 x 480\npixsize: 32\nimgdes:  40\n");
  WriteAll(Path("z.tga"), Header(2, 640, 480, 40));
  EXPECT_EQ(codec.GetInfo(Path("z.tga").c_str(), size, &code), 0);
  EXPECT_EQ(code, 0);
  // The front end has no Targa probe.
  int32_t format = kFormatTarga;
  EXPECT_FALSE(ImageFile::GetInfo(Path("h.tga").c_str(), &format, size, nullptr, nullptr, nullptr));
}

}  // namespace
