// One-off generator of the two pictures at the ends of the hilltop's "Open
// halo" slider: www/open_halo_min.jpg (a small, closed glow) and
// www/open_halo_max.jpg (the same light with its halo opened wide). The
// panel's slider icon is blended between them, pixel by pixel, so both are
// 48 x 48 and share the background and the colour of the light.
//
// The pictures were made ONCE with this program and committed; running it
// again writes the same pixels (the JPEG bytes may differ with the encoder).
//
// Build and run (from the repository root, after a build):
//   build/bin/make_halo_pictures www
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/raster/paint_surface.h"
#include "foundation/stream/object_stream.h"

namespace {

constexpr int kSize = 48;
constexpr int kJpegFormat = 2; // FreeImage's FIF_JPEG

struct CGlow {
    double coreRadius; // radius of the bright core, in pixels
    double haloRadius; // how far the soft halo reaches, in pixels
    double haloLevel;  // brightness of the halo where it meets the core
};

// Brightness 0..1 at distance d from the centre: a flat core with a soft
// edge, and a Gaussian halo around it.
double Brightness(const CGlow& glow, double d)
{
    const double edge = 1.5;
    const double core = 1.0 / (1.0 + std::exp((d - glow.coreRadius) / (edge * 0.5)));
    const double outside = std::max(0.0, d - glow.coreRadius);
    const double halo = glow.haloLevel * std::exp(-(outside * outside) / (glow.haloRadius * glow.haloRadius));
    return std::min(1.0, core + (1.0 - core) * halo);
}

unsigned char Mix(int from, int to, double k)
{
    return static_cast<unsigned char>(std::lround(from + (to - from) * k));
}

void Draw(CPaint& surface, const CGlow& glow)
{
    // A dusk blue background and a warm white light.
    const int background[3] = {34, 40, 62};
    const int light[3] = {255, 244, 214};
    surface.SetSize(kSize, kSize);
    const double centre = (kSize - 1) / 2.0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            const double k = Brightness(glow, d);
            surface.SetPixel(x, y, Mix(background[0], light[0], k), Mix(background[1], light[1], k),
                             Mix(background[2], light[2], k), 255);
        }
    }
}

bool Save(const CPaint& surface, const std::filesystem::path& path)
{
    CMyFile file;
    const std::u16string name = path.u16string();
    if (!file.Open(name.c_str(), CMyFile::kOpenWrite | CMyFile::kOpenCreate))
        return false;
    // SaveImage writes surface row y as the file's scan line y, which is
    // the bottom row of a picture: flip a copy so the file is upright.
    CPaint upright;
    upright.SetSize(kSize, kSize);
    upright.Blit(0, 0, surface);
    upright.FlipVertical();
    const bool saved = upright.SaveImage(file, kJpegFormat);
    file.Close();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder of the pictures>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const struct {
        const char* name;
        CGlow glow;
    } pictures[] = {
        {"open_halo_min.jpg", {5.0, 2.5, 0.5}},
        {"open_halo_max.jpg", {5.0, 13.0, 0.6}},
    };
    for (const auto& picture : pictures) {
        CPaint surface;
        Draw(surface, picture.glow);
        if (!Save(surface, folder / picture.name)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / picture.name).c_str());
            return 1;
        }
    }
    return 0;
}
