#include "tests/ui/screen_fixture.h"
