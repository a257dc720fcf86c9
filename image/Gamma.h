// Gamma tables: one 256-entry table for bytes and one 32-entry table for 5-bit components,
// built for one gamma value g (0, negative and non-finite values count as 1): entry i =
// trunc((i / max)^(1/g) x max).
#ifndef VANDARO_IMAGE_GAMMA_H
#define VANDARO_IMAGE_GAMMA_H

#include <cstdint>

namespace vandaro {

class GammaTable {
public:
    GammaTable() { Build(1.0); }
    // Builds both tables for gamma; building for the value already held does nothing.
    void Build(double gamma);
    double gamma() const { return gamma_; }
    uint8_t Byte(uint8_t v) const { return table256_[v]; }
    uint8_t Five(unsigned v) const { return table32_[v & 31]; }

private:
    double gamma_ = 0.0;
    uint8_t table256_[256];
    uint8_t table32_[32];
};

}  // namespace vandaro

#endif
