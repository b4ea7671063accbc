/*
 * Loads a report's pictures as cairo surfaces and caches them by name. The content decides the
 * path, not the file extension: PNG goes to cairo's own reader, a JPEG is measured and attached in
 * its compressed form, and the rest is decoded through gdk-pixbuf. A picture that fails leaves a
 * note for the caller and a null entry in the cache.
 */
#include "platform/report/pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/text/text.h"

namespace keldora::platform::report {

namespace {

constexpr int kLargest = 16384;  // pixels on a side

// A JPEG's width and height from its frame header; nullopt when the bytes are no JPEG.
std::optional<std::pair<int, int>> jpeg_size(const std::string& b) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  // The loop reads up to byte i + 8, so this bound keeps a cut header from being read past its
  // end.
  while (i + 9 < b.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    const unsigned marker = byte(i + 1);
    // Extra 0xFF bytes may pad a marker; stepping one byte at a time lands on the real one.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length = byte(i + 2) * 256u + byte(i + 3);
    // C0 to CF are frame headers except C4, C8 and CC; taking one of those for a frame would give
    // a false size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // Height is stored before width: bytes 04 B0 06 40 at i + 5 mean 1200 high and 1600 wide,
    // returned as (1600, 1200).
    if (frame) return std::make_pair(byte(i + 7) * 256 + byte(i + 8), byte(i + 5) * 256 + byte(i + 6));
    // The length counts its own two bytes but not the two of the marker.
    i += 2 + length;
  }
  return std::nullopt;
}

// A picture in any other format gdk-pixbuf reads (BMP, GIF, TIFF, ICO ...) as a cairo image:
// its RGB(A) rows become cairo's premultiplied ARGB words.
cairo_surface_t* decoded(const std::filesystem::path& file, std::string& why) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!pixbuf) {
    why = error ? error->message : "";
    if (error) g_error_free(error);
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  cairo_surface_t* surface = nullptr;
  if (width > 0 && height > 0 && width <= kLargest && height <= kLargest && channels >= 3 &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
      unsigned char* out = cairo_image_surface_get_data(surface);
      const int out_stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        // Either image may pad its rows, so each row is found through that image's own stride, not
        // from the width.
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
        for (int x = 0; x < width; ++x, in += channels) {
          const std::uint32_t a = alpha ? in[3] : 255;
          // cairo expects colour already multiplied by alpha: 200 at alpha 128 is stored as 200 *
          // 128 / 255 = 100.
          auto pre = [&](guchar c) { return static_cast<std::uint32_t>(c) * a / 255; };
          row[x] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
      }
      // The pixels were written directly, so cairo has to be told before it uses the surface.
      cairo_surface_mark_dirty(surface);
    } else {
      // On failure cairo returns an error surface, not null, and the caller tests for null.
      cairo_surface_destroy(surface);
      surface = nullptr;
      why = "sem memoria";
    }
  } else {
    why = text::lit("tamanho ou formato de pixel que o gerador não usa");
  }
  g_object_unref(pixbuf);
  return surface;
}

}  // namespace

cairo_surface_t* Pictures::get(Session& session, const std::string& name, std::set<std::string>& notes) {
  // A null entry counts as found, so a picture that failed is neither read nor noted again. The
  // cache keeps ownership of the surface it returns.
  auto found = loaded_.find(name);
  if (found != loaded_.end()) return found->second.get();
  std::unique_ptr<cairo_surface_t, Free> surface;
  auto resolved = session.paths().resolve(name);
  std::string bytes;
  if (resolved) {
    std::ifstream in(*resolved, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A file that is empty or cannot be opened is noted as not found too.
  if (!resolved || bytes.empty()) {
    notes.insert(text::lit("figuras que não foram encontradas (") + name + ")");
  } else if (bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    surface.reset(cairo_image_surface_create_from_png(resolved->c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      surface.reset();
      notes.insert(text::lit("figuras PNG danificadas (") + name + ")");
    }
  } else if (auto size = jpeg_size(bytes); size && size->first > 0 && size->second > 0) {
    // Only the size matters: the pixels, never drawn into, stay untouched pages of memory.
    if (size->first > kLargest || size->second > kLargest) {
      notes.insert(text::lit("figuras grandes demais (") + name + ")");
      return loaded_.emplace(name, nullptr).first->second.get();
    }
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->first, size->second));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      notes.insert(text::lit("figuras grandes demais (") + name + ")");
      return loaded_.emplace(name, nullptr).first->second.get();
    }
    // cairo keeps this pointer and releases it through std::free when the surface goes, so it
    // needs its own copy: bytes ends with this call.
    auto* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, data, bytes.size(), std::free, data);
  } else {
    std::string why;
    // A JPEG whose size could not be read ends up here as well.
    surface.reset(decoded(*resolved, why));
    if (!surface) notes.insert(text::lit("figuras que não puderam ser lidas (") + name + ": " + why + ")");
  }
  return loaded_.emplace(name, std::move(surface)).first->second.get();
}

}  // namespace keldora::platform::report
