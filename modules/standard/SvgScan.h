// The first reading of an SVG document, before librsvg parses it: what the document is (the
// signature test) and whether it stays inside the limits that keep drawing it bounded.
#ifndef VANDARO_MODULES_STANDARD_SVGSCAN_H
#define VANDARO_MODULES_STANDARD_SVGSCAN_H

#include <cstdint>

#include "modules/standard/Codec.h"

namespace vandaro::standard {

// Limits of an SVG document the module draws.
constexpr size_t kSvgMaxBytes = 32u << 20;
constexpr int kSvgMaxDepth = 256;             // nested elements
constexpr uint64_t kSvgMaxElements = 500000;  // elements written in the document
// Elements drawn once every <use> and url(#...) reference is followed, each as often as it is
// reached: the measure of a nesting bomb (ten levels of ten uses draw ten billion elements).
constexpr uint64_t kSvgMaxInstances = 250000;
// Elements drawn through a filter effect (each reached counted): a filter works on whole
// intermediate pictures. A style sheet that may apply a filter (the text of a <style> element,
// or a data: sheet that an <?xml-stylesheet?> instruction or an @import names) makes every
// element count.
constexpr uint64_t kSvgMaxFilteredInstances = 32;
// Text that entity references expand to, all together: the parser builds it whole, and a
// few megabytes of references to a long entity make gigabytes.
constexpr uint64_t kSvgMaxEntityBytes = 4u << 20;

// True when the bytes are an XML document whose root element is <svg> (after an optional UTF-8
// byte order mark, XML declaration, comments, processing instructions and document type).
bool LooksLikeSvg(Span bytes);

// Walks the whole document's tags: kOk when it is well inside the limits above; kTooLarge over
// a limit (the entities' expansion among them) or for a reference cycle; kUnsupported for
// entity declarations that expand into markup or other entities (the only way a document could hide elements from this walk);
// kCorrupt for an unterminated comment, tag or section.
int CheckSvgLimits(Span bytes);

}  // namespace vandaro::standard

#endif
