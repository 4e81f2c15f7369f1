// Build-time generator of the application's icons: one picture (a target
// reticle) drawn at every size the program and its package need.
// usage: icon_gen <out_dir> <pixels.cpp>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Rgba {
  double r, g, b, a;
};

// Colour of the picture at (x, y) in a unit square, before anti-aliasing.
Rgba sample(double x, double y) {
  const double dx = x - 0.5, dy = y - 0.5, d = std::sqrt(dx * dx + dy * dy);
  const Rgba dark{0x1a, 0x1f, 0x2e, 255}, accent{0xd4, 0xa5, 0x74, 255}, light{0xe8, 0xe6, 0xe3, 255};
  if (d > 0.48) return {0, 0, 0, 0};
  if (d > 0.40) return accent;
  if (d < 0.07) return accent;
  if (d > 0.22 && d < 0.27) return light;
  if ((std::fabs(dx) < 0.03 || std::fabs(dy) < 0.03) && d > 0.12) return light;
  return dark;
}

// RGBA rows from top to bottom, 4x4 supersampled.
Bytes draw(int n) {
  Bytes px(static_cast<size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          Rgba c = sample((x + (sx + 0.5) / 4) / n, (y + (sy + 0.5) / 4) / n);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      unsigned char* p = &px[(static_cast<size_t>(y) * n + x) * 4];
      p[0] = static_cast<unsigned char>(a > 0 ? r / a : 0);
      p[1] = static_cast<unsigned char>(a > 0 ? g / a : 0);
      p[2] = static_cast<unsigned char>(a > 0 ? b / a : 0);
      p[3] = static_cast<unsigned char>(a / 16);
    }
  return px;
}

void put32be(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void put32le(Bytes& out, uint32_t v) {
  for (int s = 0; s <= 24; s += 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void put16le(Bytes& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes png(int n) {
  const Bytes px = draw(n);
  Bytes raw;
  for (int y = 0; y < n; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), px.begin() + y * n * 4, px.begin() + (y + 1) * n * 4);
  }
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  compress2(z.data(), &size, raw.data(), raw.size(), 9);
  z.resize(size);
  Bytes ihdr;
  put32be(ihdr, n);
  put32be(ihdr, n);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

// A 32-bit icon bitmap: header, BGRA rows bottom-up, an empty AND mask.
Bytes ico_bitmap(int n) {
  const Bytes px = draw(n);
  Bytes out;
  const uint32_t mask_row = ((n + 31) / 32) * 4;
  put32le(out, 40);
  put32le(out, n);
  put32le(out, 2 * n);
  put16le(out, 1);
  put16le(out, 32);
  put32le(out, 0);
  put32le(out, n * n * 4 + mask_row * n);
  put32le(out, 0);
  put32le(out, 0);
  put32le(out, 0);
  put32le(out, 0);
  for (int y = n - 1; y >= 0; --y)
    for (int x = 0; x < n; ++x) {
      const unsigned char* p = &px[(static_cast<size_t>(y) * n + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  out.insert(out.end(), mask_row * n, 0);
  return out;
}

Bytes ico() {
  const std::vector<std::pair<int, Bytes>> images = {
      {16, ico_bitmap(16)}, {32, ico_bitmap(32)}, {128, ico_bitmap(128)}, {256, png(256)}};
  Bytes out;
  put16le(out, 0);
  put16le(out, 1);
  put16le(out, static_cast<uint16_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const auto& [n, data] : images) {
    out.push_back(static_cast<unsigned char>(n >= 256 ? 0 : n));
    out.push_back(static_cast<unsigned char>(n >= 256 ? 0 : n));
    out.push_back(0);
    out.push_back(0);
    put16le(out, 1);
    put16le(out, 32);
    put32le(out, static_cast<uint32_t>(data.size()));
    put32le(out, offset);
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& [n, data] : images) out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes icns() {
  const std::vector<std::pair<const char*, Bytes>> images = {{"icp5", png(32)}, {"ic07", png(128)}, {"ic08", png(256)}};
  Bytes body;
  for (const auto& [type, data] : images) {
    body.insert(body.end(), type, type + 4);
    put32be(body, static_cast<uint32_t>(data.size() + 8));
    body.insert(body.end(), data.begin(), data.end());
  }
  Bytes out = {'i', 'c', 'n', 's'};
  put32be(out, static_cast<uint32_t>(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void write(const std::filesystem::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: icon_gen <out_dir> <pixels.cpp>\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    write(dir / "32x32.png", png(32));
    write(dir / "128x128.png", png(128));
    write(dir / "128x128@2x.png", png(256));
    write(dir / "icon.ico", ico());
    write(dir / "icon.icns", icns());
    const Bytes px = draw(16);
    std::ofstream cpp(argv[2]);
    cpp << "// Generated by icon_gen: do not edit.\n#include \"app_context.h\"\n\n"
           "namespace kestrune {\n\nconst unsigned char default_window_icon_rgba[1024] = {";
    for (size_t i = 0; i < px.size(); ++i) cpp << (i % 16 ? "" : "\n ") << static_cast<unsigned>(px[i]) << ',';
    cpp << "\n};\n\n}  // namespace kestrune\n";
    return cpp ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "icon_gen: " << e.what() << "\n";
    return 1;
  }
}
