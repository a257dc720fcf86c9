// Decodes of picture files that are cut short after they were opened, through a module that the
// library's plug-in manager loaded and guards: what a host meets when a file of the folder it
// converts changes under it.
#ifndef VANDARO_TESTS_STANDARD_CUTDECODE_H
#define VANDARO_TESTS_STANDARD_CUTDECODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {

class CutDecoder {
public:
    // Loads the decoder module of that file name from the build's lib folder; loaded() says
    // whether it worked.
    explicit CutDecoder(const char* module);
    bool loaded() const { return decoder_ != nullptr; }
    ID_PlugIn& decoder() { return *decoder_; }

    // Writes the picture, opens it mapped as a host does, cuts the file to a third (whole
    // pages) and decodes the page: answers the decode's code (-14 when it faulted and the
    // host caught the fault), or 1 to 3 when the file could not be written, opened or cut.
    int DecodeCut(const std::vector<uint8_t>& bytes);

    const TempDir& dir() const { return dir_; }

private:
    ScopedHives hives_;
    TempDir dir_;
    PlugInManager manager_;
    ID_PlugIn* decoder_ = nullptr;
};

// The process's resident memory.
long ResidentKilobytes();

}  // namespace vandaro::test

#endif
