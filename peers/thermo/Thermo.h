// The thermodynamic engine of the stand-in property library: one header for its users.
#pragma once

#include "peers/thermo/Component.h"
#include "peers/thermo/Curve.h"
#include "peers/thermo/Flash.h"
#include "peers/thermo/Mixture.h"
#include "peers/thermo/Models.h"
#include "peers/thermo/Problem.h"
#include "peers/thermo/Properties.h"
#include "peers/thermo/PureProperties.h"
#include "peers/thermo/Status.h"
