#include "foundation/PowerMem.h"
#include <gtest/gtest.h>
