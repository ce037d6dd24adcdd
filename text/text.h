#pragma once

// The text floor: how bytes become text. UTF-8 decoded and encoded in one
// place, code page 437 and the other code pages with the rule that reads a
// stored value in one, the columns a character takes on the screen, and
// texts compared ignoring case. It stands on nothing of the project's;
// everything else reads text through it.

#include "text/blanks.h"
#include "text/case_fold.h"
#include "text/code_page.h"
#include "text/control.h"
#include "text/cp437.h"
#include "text/utf8.h"
#include "text/width.h"

