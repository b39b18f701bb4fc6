// Writing a picture as an 8-bit RGB PNG through libpng's simplified API.
#include "picturefile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>

int WritePng(const TDevicePicture& Picture, const char* Path) {
  if (Picture.Width == 0 || Picture.Height == 0 ||
      Picture.Rgb.size() != std::size_t{Picture.Width} * Picture.Height * 3)
    return EINVAL;
  std::FILE* File = std::fopen(Path, "wbe");
  if (!File) return errno;
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  Image.width = Picture.Width;
  Image.height = Picture.Height;
  Image.format = PNG_FORMAT_RGB;
  errno = 0;
  int Error = 0;
  if (!png_image_write_to_stdio(&Image, File, 0, Picture.Rgb.data(), 0, nullptr)) Error = errno ? errno : EIO;
  png_image_free(&Image);
  if (std::fflush(File) != 0 && !Error) Error = errno;
  if (std::fclose(File) != 0 && !Error) Error = errno;
  return Error;
}
