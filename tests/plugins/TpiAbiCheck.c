/* The plug-in header compiled as plain C11 with every warning an error (see CMakeLists.txt):
 * a module written in C gets exactly what this file sees. */
#include "vandaro/tpi.h"

#include "tests/plugins/TpiAbiTable.h"

static const TpiAbiRow kRows[] = {TPI_ABI_ROWS};

const TpiAbiRow* TpiAbiRowsC(size_t* count) {
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}
