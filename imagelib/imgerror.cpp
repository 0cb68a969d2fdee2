/*
 * Formats error text into fixed buffers and shows it in a message box, checks picture sizes
 * against a limit, and sends plain text lines to a replaceable sink. The reporting functions meet
 * in ImageReportErrorV, which uses image_format_text for both text and caption; the size check
 * goes there too when it refuses a picture. Plain lines pass through image_write_text instead.
 * Both routes raise one shared counter, the second just for the error stream. The counter, the
 * pixel limit and the sink are global state held without a lock.
 */
#include "imagelib/imgerror.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "imagelib/image.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

// Bounded writer: never passes outSize - 1 characters.
struct Out {
  char* buf;
  size_t size;
  size_t pos = 0;
  void Put(char c) {
    // The last byte stays free for the terminator; characters past that are dropped and pos stops
    // counting.
    if (pos + 1 < size) buf[pos++] = c;
  }
  void Repeat(char c, int32_t n) {
    for (; n > 0; --n) Put(c);
  }
};

// Emits a converted field: sign/prefix, zero or blank padding, the digits or characters.
void PutField(Out& out, const char* prefix, const char* body, int32_t bodyLen, int32_t width, bool left, bool zero) {
  const int32_t prefixLen = static_cast<int32_t>(std::char_traits<char>::length(prefix));
  // The pad is negative when the field is already wider than asked, and Repeat then writes
  // nothing. For -42 in "%06d" it is 6 - 1 - 2 = 3, and the zeros go after the sign: -00042.
  const int32_t pad = width - prefixLen - bodyLen;
  if (!left && !zero) out.Repeat(' ', pad);
  for (int32_t i = 0; i < prefixLen; ++i) out.Put(prefix[i]);
  if (!left && zero) out.Repeat('0', pad);
  for (int32_t i = 0; i < bodyLen; ++i) out.Put(body[i]);
  if (left) out.Repeat(' ', pad);
}

// Writes backwards from end without a terminator and returns the digit count, so the text starts
// at end - n. The loop body runs once even for 0, which gives "0".
int32_t Digits(char* end, uint32_t v, uint32_t base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int32_t n = 0;
  do {
    *--end = set[v % base];
    v /= base;
    ++n;
  } while (v != 0);
  return n;
}

}  // namespace

int32_t image_format_text(char* outBuf, size_t outSize, const char* format, va_list args) {
  if (!outBuf || outSize == 0) return 0;
  Out out{outBuf, outSize};
  const char* f = format ? format : "";
  while (*f) {
    if (*f != '%') {
      out.Put(*f++);
      continue;
    }
    const char* start = f++;
    bool left = false, zero = false, alt = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else if (*f == '#')
        alt = true;
      else
        break;
    }
    int32_t width = 0;
    while (*f >= '0' && *f <= '9') {
      // The bound is tested before the multiplication, so the value stays at or below 4095 * 10 +
      // 9 = 40959 however many digits follow; the extra ones are skipped.
      if (width < 4096) width = width * 10 + (*f - '0');
      ++f;
    }
    int32_t precision = -1;
    if (*f == '.') {
      ++f;
      precision = 0;
      while (*f >= '0' && *f <= '9') {
        if (precision < 4096) precision = precision * 10 + (*f - '0');
        ++f;
      }
    }
    bool isShort = false;
    // One modifier letter is taken. In "%lld" the second l is then an unknown conversion and the
    // text is shown as written, so 64-bit values have to arrive as strings.
    if (*f == 'l') {
      ++f;  // LONG and ULONG are 32-bit: the same argument as int
    } else if (*f == 'h') {
      isShort = true;
      ++f;
    }
    char digits[40];
    char* end = digits + sizeof digits;
    switch (*f) {
      case 'd':
      case 'i': {
        int32_t v = va_arg(args, int);
        if (isShort) v = static_cast<int16_t>(v);
        // Negating as unsigned keeps the lowest int valid: -2147483648 gives the magnitude
        // 2147483648.
        const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        int32_t n = Digits(end, mag, 10, false);
        while (n < precision && n < static_cast<int32_t>(sizeof digits)) *(end - ++n) = '0';
        // A precision has already put its zeros into the digits (7 with "%.3d" is 007), so the 0
        // flag is then ignored and the width is filled with blanks.
        PutField(out, v < 0 ? "-" : "", end - n, n, width, left, zero && precision < 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = va_arg(args, unsigned);
        if (isShort) v = static_cast<uint16_t>(v);
        const bool hex = *f != 'u';
        int32_t n = Digits(end, v, hex ? 16 : 10, *f == 'X');
        while (n < precision && n < static_cast<int32_t>(sizeof digits)) *(end - ++n) = '0';
        const char* prefix = hex && alt && v != 0 ? (*f == 'X' ? "0X" : "0x") : "";
        PutField(out, prefix, end - n, n, width, left, zero && precision < 0);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        PutField(out, "", &c, 1, width, left, false);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        int32_t n = 0;
        while (s[n] && (precision < 0 || n < precision) && n < 0x7FFFFFFF) ++n;
        PutField(out, "", s, n, width, left, false);
        break;
      }
      case '%':
        out.Put('%');
        break;
      default:
        // Unknown conversion: shown as written, no argument taken.
        for (const char* p = start; p < f; ++p) out.Put(*p);
        // The format ended inside a conversion, as in "%5". Returning here keeps the step below
        // from moving past the terminator.
        if (!*f) {
          outBuf[out.pos] = '\0';
          return static_cast<int32_t>(out.pos);
        }
        out.Put(*f);
        break;
    }
    ++f;
  }
  outBuf[out.pos] = '\0';
  return static_cast<int32_t>(out.pos);
}

int32_t image_format_textf(char* out, size_t outSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = image_format_text(out, outSize, format, args);
  va_end(args);
  return n;
}

namespace {
uint32_t g_reports = 0;
}  // namespace

uint32_t image_report_count() { return g_reports; }

void ImageReportErrorV(const char* label, const char* format, va_list args) {
  char text[512];
  image_format_text(text, sizeof text, format, args);
  char caption[256];
  image_format_textf(caption, sizeof caption, "QELImage: %s", label ? label : "");
  ++g_reports;
  MessageBoxA(GetFocus(), text, caption, MB_OK | MB_ICONINFORMATION);
}

void ImageReportError(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ImageReportErrorV(label, format, args);
  va_end(args);
}

void ImageReportAllocFailure() { ImageReportError(kImageAllocLabel, "%s", kImageAllocText); }

namespace {
constexpr const char* kOverPixelLimit =
    "The picture of %s x %s pixels is over the limit of %s pixels (QEL_IMAGE_MAX_PIXELS).\n";
int64_t g_pixelLimit = 0;
}  // namespace

int64_t image_get_pixel_limit() {
  if (g_pixelLimit > 0) return g_pixelLimit;
  if (const char* text = std::getenv("QEL_IMAGE_MAX_PIXELS")) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The whole variable must be a number: "5000" is taken, "5000x" falls back to the default.
    if (end != text && *end == '\0' && v > 0) return v;
  }
  return kImageDefaultMaxPixels;
}

int64_t image_set_pixel_limit(int64_t pixels) {
  const int64_t old = g_pixelLimit;
  g_pixelLimit = pixels > 0 ? pixels : 0;
  return old;
}

bool image_within_pixel_limit(int64_t width, int64_t height) {
  // The check divides instead of multiplying the sides. With the limit 600000000 and width 20000
  // the height may reach 30000; width 0 is accepted before the division.
  const int64_t limit = image_get_pixel_limit();
  // Sizes beyond 2^31 on a side are no picture at all; the product then cannot overflow.
  const bool within = width >= 0 && height >= 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
                      (width == 0 || height <= limit / width);
  if (within) return true;
  char w[24], h[24], l[24];
  std::snprintf(w, sizeof w, "%lld", static_cast<long long>(width));
  std::snprintf(h, sizeof h, "%lld", static_cast<long long>(height));
  std::snprintf(l, sizeof l, "%lld", static_cast<long long>(limit));
  ImageReportError(kImageAllocLabel, kOverPixelLimit, w, h, l);
  return false;
}

// ---- text sink ------------------------------------------------------------------------------

namespace {
ImageTextSink& Sink() {
  // Built on first use, so static constructors in other source files can already write or install
  // a sink.
  static ImageTextSink sink;
  return sink;
}
}  // namespace

ImageTextSink image_set_text_sink(ImageTextSink sink) { return std::exchange(Sink(), std::move(sink)); }

void image_write_text(ImageTextStream stream, const char* text) {
  if (!text) return;
  if (stream == ImageTextStream::Err) ++g_reports;
  if (Sink()) {
    Sink()(stream, text);
    return;
  }
  std::FILE* f = stream == ImageTextStream::Out ? stdout : stderr;
  std::fputs(text, f);
  std::fflush(f);
}

void image_print_text(ImageTextStream stream, const char* format, ...) {
  if (!format) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first pass uses up args, so the second needs its own copy. A text of 600 characters gives
  // n = 600, does not fit 512 and is formatted again into 601 bytes.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    image_write_text(stream, small);
    return;
  }
  char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (big) {
    std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
    image_write_text(stream, big);
    std::free(big);
  }
  va_end(again);
}
