// The conversion cost table: rows are source codes, columns target codes, each cell the cost
// and whether the conversion loses information.
#include "image/ConversionCost.h"

namespace vandaro {

namespace {

// Answers what a pixel-format conversion costs by looking up a square table, and picks the
// cheapest target from a list. Slot turns a code into its position here, and that position serves
// as both row and column of kTable, so the order of codes, rows and columns must change together.
// BestFormat asks ConversionCost about the list entries one by one.
constexpr int kCodes[11] = {37, 40, 48, 65, 68, 72, 80, 129, 132, 136, 296};

struct Cell {
    signed char cost;
    signed char lossy;
};

// Marks a pair without a conversion. Code 296 has it towards everything but itself.
constexpr Cell N = {-1, 0};

// clang-format off
constexpr Cell kTable[11][11] = {
    //  37      40      48      65      68      72      80      129     132     136     296
    {{0, 0}, {1, 0}, {2, 0}, {9, 1}, {7, 1}, {5, 1}, {6, 1}, {8, 1}, {4, 1}, {3, 1}, N},      // 37
    {{2, 1}, {0, 0}, {1, 0}, {9, 1}, {7, 1}, {5, 1}, {6, 1}, {8, 1}, {4, 1}, {3, 1}, N},      // 40
    {{2, 1}, {1, 1}, {0, 0}, {9, 1}, {7, 1}, {6, 1}, {5, 1}, {8, 1}, {4, 1}, {3, 1}, N},      // 48
    {{7, 0}, {8, 0}, {9, 0}, {0, 0}, {2, 0}, {4, 0}, {6, 0}, {1, 0}, {3, 0}, {5, 0}, N},      // 65
    {{5, 0}, {6, 0}, {7, 0}, {9, 1}, {0, 0}, {2, 0}, {4, 0}, {8, 1}, {1, 0}, {3, 0}, N},      // 68
    {{5, 1}, {3, 0}, {4, 0}, {9, 1}, {7, 1}, {0, 0}, {2, 0}, {8, 1}, {6, 1}, {1, 0}, N},      // 72
    {{5, 1}, {4, 1}, {1, 0}, {9, 1}, {7, 1}, {2, 1}, {0, 0}, {8, 1}, {6, 1}, {3, 1}, N},      // 80
    {{5, 1}, {3, 0}, {4, 0}, {9, 1}, {8, 1}, {6, 1}, {7, 1}, {0, 0}, {1, 0}, {2, 0}, N},      // 129
    {{4, 1}, {2, 0}, {3, 0}, {9, 1}, {7, 1}, {5, 1}, {6, 1}, {8, 1}, {0, 0}, {1, 0}, N},      // 132
    {{3, 1}, {1, 0}, {2, 0}, {9, 1}, {7, 1}, {4, 1}, {5, 1}, {8, 1}, {6, 1}, {0, 0}, N},      // 136
    {N, N, N, N, N, N, N, N, N, N, {0, 0}},                                                   // 296
};
// clang-format on

int Slot(int code) {
    for (int i = 0; i < 11; ++i)
        if (kCodes[i] == code) return i;
    return -1;
}

}  // namespace

int ConversionCost(int from, int to, int* lossy) {
    const int f = Slot(from), t = Slot(to);
    if (f < 0 || t < 0) return -1;
    // From 40 to 37 reads the cell {2, 1}: cost 2, with loss.
    const Cell c = kTable[f][t];
    if (c.cost >= 0 && lossy) *lossy = c.lossy;
    return c.cost;
}

int BestFormat(int from, const int* list, int count) {
    if (!list) return -1;
    int best = -1, bestCost = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int cost = ConversionCost(from, list[i]);
        // best below 0 means nothing found yet; without that test the starting bestCost of 0 could
        // not be beaten. From 136 with the list 37, 40, 129, the scan meets costs 8, 1 and 3 and
        // answers 40. Going backwards with a strict comparison settles ties.
        if (cost >= 0 && (best < 0 || cost < bestCost)) best = list[i], bestCost = cost;
    }
    return best;
}

}  // namespace vandaro
