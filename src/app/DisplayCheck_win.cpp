/*
 * Returns false, so RefuseWithoutDisplay lets start-up continue without calling Found.
 */
#include "app/DisplayCheck.h"

namespace norvik {

bool DisplayCheck::Applies()
{
    return false;
}

} // namespace norvik
