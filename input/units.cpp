// The unit table: the names of the units of both systems, shown the same wherever they appear.
#include "input/input.h"

#include "frame/frame.h"

static constexpr UnitSystem english = {"English", "(lbm)", "(in/sec)", "(in)", "(G)",
                                       "lbf sec^2/in", "lbf/in", "in", "in/sec", "G", "in/sec^2", "lbf",
                                       " (masses typed in lbm)", 386.0};
static constexpr UnitSystem metric = {"metric", "(kg)", "(m/sec)", "(m)", "(m/sec^2)",
                                      "kg", "N/m", "m", "m/sec", "m/sec^2", "m/sec^2", "N", "", 1.0};

const UnitSystem &unit_system() { return rec.iunit == 1 ? english : metric; }
