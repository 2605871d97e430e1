// Reading a material stream of the case into a property calculator.
#pragma once

#include <string>

#include "calculations/CalculationSupport.h"

namespace queryostrel::calculations {

// The stream totals a calculation uses (bits of the totals argument of GetStreamInfo).
inline constexpr unsigned kNoTotals = 0;
inline constexpr unsigned kTotalMoleFlow = 1;
inline constexpr unsigned kTotalMassFlow = 2;
inline constexpr unsigned kBothTotals = kTotalMoleFlow | kTotalMassFlow;

// Loads the stream's component mole flows (kmol/s, whatever form the simulator reports the
// composition in: MOLEFLOW, MOLEFRAC, MASSFLOW, MASSFRAC, VLSTD or VLSTDFR), its molecular
// weights, the total mole and mass flows named by totals and its convergence inputs into calc.
// A total the composition's form is converted with is read in any case; one that is neither
// asked for nor needed is not read, and its field keeps what it held. The component count is the
// number of entries the stream reports; calc is resized when it differs. False, with a warning
// where one is due, when the stream cannot be used.
bool GetStreamInfo(PropertyCalculator& calc, const std::string& stream, unsigned totals = kBothTotals);

}  // namespace queryostrel::calculations
