// An SDCC linker map from text already read (by a host that reads only regular files).
#pragma once

#include <string>

#include "program/map_file.h"

namespace t51::program {

MapSymbols readMapText(const std::string &text);

} // namespace t51::program
