// thermocalc: the command-line front end of the thermodynamic engine.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace thermo {

// Runs one command (args without the program name); returns the exit code: 0 success, 1 a
// calculation that failed, 2 a usage error. defaultDatabank is used without --databank.
int RunThermoCalc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::string& defaultDatabank);

}  // namespace thermo
