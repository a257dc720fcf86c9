// The library's status values in the words a photographer reads.
#ifndef VANDARO_TOOLS_VANDARO_STATUSWORDS_H
#define VANDARO_TOOLS_VANDARO_STATUSWORDS_H

namespace vandaro::cli {

// A short phrase for a VANDARO_State value ("cannot read the picture" for VANDARO_ERR_IMAGE);
// the library's own text (VANDARO_StateText) for a value this table does not know. Never null.
const char* StatusWords(int state);

}  // namespace vandaro::cli

#endif
