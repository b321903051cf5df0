#include "NowPlayingFixtures.h"
