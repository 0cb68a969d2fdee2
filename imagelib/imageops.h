// Pixel and geometry operations on the picture an image handle holds, and three helpers on
// bilevel pictures used by the bilevel paths of the readers.
//
// Operations that work in place change the shared picture; those that make a new picture (masks,
// rotations, shears, HsiToRgb at a new size) attach it to this handle only, so the handle the
// operations object was built from keeps the old one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagelib/image.h"

class ImageOps : public Image {
 public:
  using IntensityMap = float (*)(float);
  using CombineFunction = float (*)(float, float);

  // Holds the other handle's picture (one reference more), or none.
  explicit ImageOps(const Image* other = nullptr);
  ImageOps(const ImageOps&) = delete;
  ImageOps& operator=(const ImageOps&) = delete;

  int32_t GetType() const override;            // kImageTypeOps
  bool IsKindOf(int32_t code) const override;  // kImageTypeOps and whatever Image accepts
  ~ImageOps() override;

  // Planes I, S, H (each width x height floats in pixel order, rows from stored row 0), S and I
  // from 0 to 1, H in degrees. The caller frees the buffer with delete[]; null without memory or
  // without a picture whose pixels can be read.
  float* RgbToHsi();
  // Back from planes laid out as RgbToHsi gives them; a size other than the picture's attaches a
  // new picture of that size (same depth and layout) first. 0 when planes is null or on failure.
  int32_t HsiToRgb(const float* planes, const int32_t size[2]);
  // JFIF luminance-chrominance in the red, green and blue bytes, and back.
  int32_t RgbToYCbCr();
  int32_t YCbCrToRgb();
  // Grey in all three channels; 24 bits or more.
  int32_t ToGrey();

  // New 1-bit pictures of the same size (24 bits or more): a set bit marks a pixel that is not
  // black, or one whose colour is more than 4 levels away from (red, green, blue) in any channel.
  int32_t MaskNonBlack();
  int32_t MaskColour(int32_t red, int32_t green, int32_t blue);

  // Layouts 4 and 5 only; colours are kept. range and alpha are fractions of the top level.
  int32_t SetAlphaInRange(const float range[2], float alpha);
  int32_t SetAlpha(float alpha);

  // Intensity through f (given and returning levels); hue and saturation are kept.
  int32_t MapIntensity(IntensityMap f);
  // Each channel becomes f(this, other) modulo 256; other must have the same size and layout.
  int32_t Combine(const Image* other, CombineFunction f);

  // 0 rotate, 1 shear horizontally, 2 vertically, 3 mirror, 4 upside down.
  int32_t Geometric(int32_t code, float angle);
  // Counterclockwise as the picture is seen, any angle; uncovered pixels get the fill colour.
  void Rotate(float angle);
  // 1, or 0 without memory or pixels.
  int32_t Rotate90(bool counterclockwise);
  // 0 < angle < 90 only; the new picture is wider (horizontal) or taller.
  void Shear(float angle, bool horizontal);
  // Mirror (left and right exchanged) or upside down, in place.
  int32_t Flip(bool mirror);
  int32_t FlipTiled(bool mirror);

  // Fill colour of rotations and shears; for bilevel pictures a red other than 0 is a set bit.
  void SetFillColour(int32_t red, int32_t green, int32_t blue);

  int32_t fillRed = 0;
  int32_t fillGreen = 0;
  int32_t fillBlue = 0;
};

// Destination sample j takes the source at position j - offset, blended linearly between its two
// neighbours (a neighbour outside the source counts as 0); destination samples that no source
// sample reaches get fill. Writes exactly destinationCount samples.
void ShiftRow(const float* source, int32_t sourceCount, float* destination, int32_t destinationCount, double offset,
              float fill);

// out (4 bits per pixel, same width) gets 2 x bit of a + bit of b per pixel, for the rows that
// all three pictures have. a and b are flat 1-bit or tiled pictures; anything else does nothing.
void OverlayBilevel(ImagePtr* a, ImagePtr* b, ImagePtr* out);
// Inverts a flat 1-bit picture (fill bits too) or a tiled one; other pictures are left alone.
void InvertBilevel(ImagePtr* image);
// Whether the operations may use the processor's vector kernels (on by default; each is used only
// where the processor has it). Off, they run their portable code: for tests and comparisons.
void ImageOpsUseVectorKernels(bool on);
// Exchanges two rows of n bytes, with the processor's vector kernel where it has one. That kernel
// also asks for the bytes `ahead` after a and before b: the next rows an upside-down flip swaps.
void SwapRows(BYTE* a, BYTE* b, size_t n, ptrdiff_t ahead = 0);
// True when fewer than half the pixels of a bilevel picture are set (tiled pictures: sampled
// from every second tile in both directions). False for other pictures.
bool IsInkMinority(ImagePtr* image);
