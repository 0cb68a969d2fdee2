// Error reporting of the image library, and the one sink for its lines on standard output and
// standard error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>

// Shows "QELImage: " + label as the caption and the formatted text (cut to 511 characters) in an
// information box with an OK button. label may be null. The format takes %d %i %u %x %X %s %c
// %%, the l modifier (32-bit LONG / ULONG arguments), flags - 0 # and a width; no floating point.
// Outside text (paths, library messages) is always passed as an argument, never as the format.
void ImageReportError(const char* label, const char* format, ...);
void ImageReportErrorV(const char* label, const char* format, va_list args);
// The one report of a failed allocation of pixel or working memory.
void ImageReportAllocFailure();
// How many reports and error-stream lines the library has given so far: a caller compares it
// around an operation to tell a failure that was explained from one that was not.
uint32_t image_report_count();

// The largest picture, in pixels, a reader accepts: the setter's value when one was set (above
// 0), else the environment variable QEL_IMAGE_MAX_PIXELS (a positive number), else 600 million
// (an A0 drawing at 600 dpi is about 20000 x 28000). The setter returns the previous setting
// (0: none; 0 clears it).
constexpr int64_t kImageDefaultMaxPixels = 600000000;
int64_t image_get_pixel_limit();
int64_t image_set_pixel_limit(int64_t pixels);
// False, after a report naming the size and the limit, for a picture over the limit. Readers
// call it right after their header, before anything of the picture's size is allocated.
bool image_within_pixel_limit(int64_t width, int64_t height);

// The formatter behind the reports: writes at most outSize - 1 characters and a terminator
// (nothing when outSize is 0). Returns the number of characters written.
int32_t image_format_text(char* out, size_t outSize, const char* format, va_list args);
int32_t image_format_textf(char* out, size_t outSize, const char* format, ...);

// Where the library's text lines go. The default writes to stdout / stderr.
enum class ImageTextStream { Out, Err };
using ImageTextSink = std::function<void(ImageTextStream stream, const char* text)>;

// Installs the sink and returns the previous one; an empty sink restores the default.
ImageTextSink image_set_text_sink(ImageTextSink sink);
// Sends text unchanged (a line carries its own "\n").
void image_write_text(ImageTextStream stream, const char* text);
// printf-style; any length.
void image_print_text(ImageTextStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
