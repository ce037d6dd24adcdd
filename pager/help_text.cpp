/*
 * Holds the text of the help screen as one run of adjacent string literals, which the compiler
 * joins into a single one. Nothing ties it to the switches in key_map.cpp, so a key given another
 * meaning there needs its line here changed by hand.
 */
#include "pager/help_text.h"

namespace pager {

// The extern declaration in the header gives this const external linkage; without that include it
// would be local to this file. The view takes its length up to the first NUL, so none may stand
// inside the text. Descriptions start after 40 columns and each line stays under 80.
const std::string_view help_text =
    "Keys of the viewer                              (q goes back to the file)\n"
    "\n"
    "A number typed before a key repeats it; before g or G it names a line,\n"
    "and before p or % a percent of the file.\n"
    "\n"
    "  j  e  Enter  Down  Ctrl-N  Ctrl-E     one line on\n"
    "  k  y  Up  Ctrl-P  Ctrl-Y              one line back\n"
    "  Space  f  PgDn  Ctrl-F  Ctrl-V        one screen on\n"
    "  b  PgUp  Ctrl-B                       one screen back\n"
    "  d  Ctrl-D                             half a screen on\n"
    "  u  Ctrl-U                             half a screen back\n"
    "  g  <  Home                            the start (N g: line N)\n"
    "  G  >  End                             the end (N G: line N)\n"
    "  p  %                                  N p: N percent into the file\n"
    "  -S                                    long lines chopped, or wrapped again\n"
    "  Left  Right                           half a screen sideways, when chopped\n"
    "\n"
    "  /pattern Enter                        the next line that matches\n"
    "  ?pattern Enter                        the nearest one before\n"
    "  n  N                                  the next match on, or back\n"
    "  Ctrl-R at the start of the pattern    the pattern is plain text\n"
    "    Patterns are regular expressions (PCRE2); a capital letter in one\n"
    "    makes case count. Enter alone searches again; Esc gives up.\n"
    "\n"
    "  F                                     follow the file as it grows\n"
    "                                        (any key stops)\n"
    "  r  Ctrl-L                             draw the screen again\n"
    "  R                                     read the file again\n"
    "  =  Ctrl-G                             the name, lines, byte and percent\n"
    "  h                                     these keys\n"
    "  q  Q  ZZ  Esc                         leave\n";

}  // namespace pager
