// make_profiled_pictures OUT_DIR [PHOTO.jpg|- [WIDTH HEIGHT]]
//
// Writes the sample colour profiles (Display P3, Adobe RGB, sRGB, grey gamma 1.8, a CMYK table
// profile) as .icc files, and the photo (decoded by the standard module at the smallest scale
// that covers WIDTH x HEIGHT, default 640 x 480; a smooth synthetic picture of that size
// without a photo or with "-") converted to Display P3 and
// Adobe RGB with the profile embedded, as JPEG, PNG, TIFF, WebP and HEIC. The decoder fuzz
// corpora's profiled seeds and hand checks in a viewer come from here.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/SampleProfiles.h"
#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"

using namespace vandaro::test;

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok =
        f && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [PHOTO.jpg|- [WIDTH HEIGHT]]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const int width = argc > 4 ? std::atoi(argv[3]) : 640,
              height = argc > 4 ? std::atoi(argv[4]) : 480;
    Raster picture = Smooth(width > 1 ? width : 640, height > 1 ? height : 480);
    if (argc > 2 && std::string(argv[2]) != "-") {
        Decoded d = DecodeWithModule(ReadFile(argv[2]), width, height);
        if (!d.ok() || d.bitCount != 24) {
            std::fprintf(stderr, "cannot decode %s\n", argv[2]);
            return 1;
        }
        picture = d.picture;
    }
    bool ok = Write(out + "/srgb.icc", MakeProfile(SampleProfile::Srgb)) &&
              Write(out + "/grey-gamma18.icc", MakeGreyProfile(1.8)) &&
              Write(out + "/cmyk-table.icc", MakeCurvedInksProfile(9));
    TempDir scratch;
    const struct {
        const char* name;
        SampleProfile profile;
    } profiles[] = {{"displayp3", SampleProfile::DisplayP3}, {"adobergb", SampleProfile::AdobeRgb}};
    for (const auto& p : profiles) {
        const std::vector<uint8_t> icc = MakeProfile(p.profile);
        Raster converted = picture;
        ok = ok && Write(out + "/" + p.name + ".icc", icc) &&
             ConvertFromSrgb(icc, picture.pixels.data(), converted.pixels.data(),
                             size_t(picture.width) * picture.height);
        const std::string base = out + "/" + p.name;
        ok = ok && Write(base + ".jpg", MakeJpeg(converted, {.quality = 92, .icc = icc})) &&
             Write(base + ".png", MakePng(converted, {.icc = icc})) &&
             Write(base + ".tif", MakeTiff(converted, {.icc = icc}, scratch / "t.tif")) &&
             Write(base + ".webp", MakeWebp(converted, 0, icc)) &&
             Write(base + ".heic", MakeHeif(converted, false, 0, false, icc, 90));
    }
    return ok ? 0 : 1;
}
