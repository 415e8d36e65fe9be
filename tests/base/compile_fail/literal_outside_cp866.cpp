// Must not compile: the euro sign has no place in code page 866.
#include "base/text.h"

constexpr Text Price = "10 €"_cp866;
