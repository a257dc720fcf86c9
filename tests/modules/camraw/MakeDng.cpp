// vandaro-make-dng PHOTO.jpg OUT.dng [--preview WIDTH] [--orientation N] [--max-side N]
// Writes a DNG made from a JPEG photo (for the benchmarks, which time real-sized files).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/modules/camraw/DngWriter.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
    using namespace vandaro::test;
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PHOTO.jpg OUT.dng [--preview W] [--orientation N] [--max-side N]\n",
                     argv[0]);
        return 2;
    }
    DngOptions options;
    int maxSide = 0;
    // Options are read as name and value pairs from the fourth argument on, so a last option
    // without a value is ignored, while an unknown name ends the program with code 2.
    for (int i = 3; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--preview"))
            options.previewWidth = value;
        else if (!std::strcmp(argv[i], "--orientation"))
            options.orientation = value;
        else if (!std::strcmp(argv[i], "--max-side"))
            maxSide = value;
        else
            return 2;
    }
    Raster photo = DecodeJpeg(ReadFile(argv[1]));
    if (photo.width == 0) {
        std::fprintf(stderr, "%s: not a JPEG\n", argv[1]);
        return 1;
    }
    if (maxSide > 0 && (photo.width > maxSide || photo.height > maxSide)) {
        const int longer = photo.width > photo.height ? photo.width : photo.height;
        // The longer side becomes maxSide and the other keeps the proportion, both rounded down to
        // even. With maxSide 1001, a 6000 x 4000 photo gives 1001 and 667, hence 1000 x 666.
        photo = Reduce(photo, (photo.width * maxSide / longer) & ~1,
                       (photo.height * maxSide / longer) & ~1);
    } else if ((photo.width | photo.height) & 1) {
        // Without a size cut an odd side still loses one pixel: 4001 x 3000 becomes 4000 x 3000.
        photo = Reduce(photo, photo.width & ~1, photo.height & ~1);
    }
    const std::string out = argv[2];
    WriteFile(out, MakeDng(photo, options, out + ".tmp"));
    return 0;
}
