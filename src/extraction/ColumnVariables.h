// The column models' names for their stage, stream and pumparound variables. Column extraction
// and the stage-data calculation ask for a generic key ("STAGETEMP") and get the name the block's
// model uses ("B_TEMP5" for a PETROFRAC block); nothing else spells these names.
#pragma once

#include <string>

// Number of generic keys, and of names in each model's table.
inline constexpr int kColumnKeyCount = 35;

// The name that the model of blockType (compared without regard to case: RADFRAC, EXTRACT,
// PETROFRAC, MULTIFRAC, FLUXCOL) uses for the generic key (compared exactly). "NONE" stands for a
// quantity the model does not report; the empty string means an unknown key or a block type
// without a table. Callers append stage, column or identifier suffixes themselves.
std::string ColumnVariableName(const std::string& key, const std::string& blockType);
