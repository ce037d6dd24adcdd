#pragma once

// The field-name index that tk_open builds of a table's directory, and the
// hash methods it is built with: the library's own, and its tests'.

#include <cstdint>
#include <span>
#include <string_view>

#include "tablelib/status.h"

struct tk_table;

// Builds the field-name index of a table that tk_open is opening, and its
// field directory, from the bytes that follow the header in the file: the
// descriptors up to the 0x0D terminator or the end of those bytes, at most
// 128.
tk_status tk_build_index(tk_table& table, std::span<const std::uint8_t> directory);

// Hash method 1 to 8 of a name (its first 10 characters): -126 to 126.
std::int16_t tk_hash(int method, std::string_view name);

