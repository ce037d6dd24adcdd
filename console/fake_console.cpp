#include "console/fake_console.h"
