// Build tool, not shipped: writes the program's icon for the icon theme as
// OUTDIR/NxN/apps/blinket.png for each size N given.
//   blinket_icon_png OUTDIR N...
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/BlinketIcon.h"

namespace {

using blinket::TBytes;

void Put32(TBytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Chunk(TBytes& png, const char* type, const TBytes& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, static_cast<std::uint32_t>(::crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

TBytes Png(std::uint32_t size) {
    const TBytes pixels = blinket::BlinketIconPixels(size);
    TBytes rows;  // each row after its filter byte (0: none)
    for (std::uint32_t y = 0; y < size; ++y) {
        rows.push_back(0);
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * size * 4);
        rows.insert(rows.end(), row, row + static_cast<std::ptrdiff_t>(size * 4));
    }
    uLongf packedSize = ::compressBound(static_cast<uLong>(rows.size()));
    TBytes packed(packedSize);
    if (::compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) {
        std::fprintf(stderr, "blinket_icon_png: compression failed\n");
        std::exit(1);
    }
    packed.resize(packedSize);
    TBytes header;
    Put32(header, size);
    Put32(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, no interlace
    TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: blinket_icon_png OUTDIR N...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "blinket_icon_png: size %s not in 16..1024\n", argv[i]);
            return 2;
        }
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::filesystem::create_directories(folder);
        const TBytes png = Png(static_cast<std::uint32_t>(size));
        std::ofstream file(folder / "blinket.png", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "blinket_icon_png: cannot write %s\n", (folder / "blinket.png").c_str());
            return 1;
        }
    }
    return 0;
}
