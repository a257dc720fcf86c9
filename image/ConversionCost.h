// The cost of converting between pixel-format codes, and the cheapest acceptable target.
#ifndef VANDARO_IMAGE_CONVERSIONCOST_H
#define VANDARO_IMAGE_CONVERSIONCOST_H

namespace vandaro {

// Cost 0..9 of converting format code from to format code to, or -1 when there is no
// conversion (either code outside the table included). When lossy is not null it is set to 1
// for a conversion that loses information and 0 otherwise (left alone for -1).
int ConversionCost(int from, int to, int* lossy = nullptr);

// The code among the count entries of list that from converts to at the lowest cost; among
// equal costs the entry listed later wins. -1 when none converts (or list is null).
int BestFormat(int from, const int* list, int count);

}  // namespace vandaro

#endif
