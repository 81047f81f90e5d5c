// integral_method_pryamoug: tabulates y(x) = x·S(x) + e^x + a, where S(x) is
// the integral from 1 to 5 of ln z / (a·z + x), in the user's terminal.
// The program takes no arguments and ignores any it is given.
#include "run/run.h"
#include "tabulation/driver.h"

int main() { run::start(tabulation::main_block); }
