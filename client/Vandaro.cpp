// Placeholder until the client object lands: keeps the library linkable.
#include "vandaro/Vandaro.h"
