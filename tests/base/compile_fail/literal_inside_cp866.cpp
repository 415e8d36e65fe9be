// The same file with a character that code page 866 holds: it compiles, so the failure above is
// the literal's and nothing else.
#include "base/text.h"

constexpr Text Price = "10 ¤"_cp866;
