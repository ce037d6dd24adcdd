#pragma once

// The viewer at work on one file: the screen, the keys, the searches,
// following a file that grows and reading it again.

#include <memory>
#include <string_view>

#include "pager/byte_source.h"
#include "pager/pager.h"

class console;

namespace pager {

// Shows the source until the user leaves. `reader` opens the file again
// on R (none: R reads what the source holds now).
void view_source(console& con, std::unique_ptr<byte_source> source, std::string_view name,
                 text_reader* reader);

}  // namespace pager
