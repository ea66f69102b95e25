/*
 * Turns an encoded image in memory into tightly packed RGBA bytes by way of a gdk-pixbuf loader,
 * or returns the decoder's error text.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/shell.hpp"

namespace torvek::shell {

Result<Icon, std::string> decode_icon(std::span<const std::uint8_t> image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool decoded_ok = gdk_pixbuf_loader_write(loader, image.data(), image.size(), &error);
  if (!decoded_ok) {
    gdk_pixbuf_loader_close(loader, nullptr);  // the loader must be closed either way
  } else {
    // Closing tells the loader that the data is complete, so a truncated image may fail only here.
    decoded_ok = gdk_pixbuf_loader_close(loader, &error);
  }
  if (!decoded_ok) {
    std::string text = error ? error->message : "unknown image format";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return Failure{"cannot decode the icon: " + text};
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // The decoded image belongs to the loader, so the copy is made before the loader is released.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);  // a copy with alpha
  g_object_unref(loader);
  if (!rgba) return Failure{std::string("cannot convert the icon to RGBA")};

  Icon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  icon.rgba.resize(std::size_t{icon.width} * icon.height * 4);
  for (std::uint32_t row = 0; row < icon.height; ++row) {
    // Source rows may end in padding, so each is copied alone: at width 3, row 2 lands at byte 24
    // but is read from 2 * stride.
    std::memcpy(icon.rgba.data() + std::size_t{row} * icon.width * 4,
                pixels + static_cast<std::size_t>(row) * stride, std::size_t{icon.width} * 4);
  }
  g_object_unref(rgba);
  return icon;
}

}  // namespace torvek::shell
