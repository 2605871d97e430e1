// Temperature correlations of one pure component: ideal-gas heat capacity and enthalpy, vapour
// pressure and vaporization enthalpy, Rackett parameter.
#pragma once

#include "peers/thermo/Component.h"

namespace thermo {

// Ideal-gas Cp, J/(kmol K). Outside the correlation's range Cp is held at its value at the nearer end.
double IdealGasCp(const Component& c, double T);

// Ideal-gas enthalpy on the formation basis: hf + integral of Cp from 298.15 K to T, J/kmol.
double IdealGasEnthalpy(const Component& c, double T);

// Vapour pressure, Pa: DIPPR-101 inside its range, Lee-Kesler without coefficients; beyond the range
// ln P is continued linearly in 1/T (hypothetical liquid above the critical point).
double VapourPressure(const Component& c, double T);

// d ln Psat / dT, 1/K.
double VapourPressureSlope(const Component& c, double T);

// Vaporization enthalpy, J/kmol, by Clausius-Clapeyron on the vapour pressure with Haggenmacher's
// compressibility difference; 0 at and above the critical temperature.
double VaporizationEnthalpy(const Component& c, double T);

// Rackett parameter: the given zra, else fitted to vliq at vliqT, else Yamada-Gunn.
double RackettParameter(const Component& c);

}  // namespace thermo
