/*
 * Starts an operator on the fluid configuration with a default output path and both particle sets
 * reset.
 */
#include "fluid/liquara_operator.h"

#include <cstring>

CLiquaraOperator::CLiquaraOperator() : CSimulationOperator(kFluidConfig) {
    std::strcpy(outputPath, "./Liquara");
    pilots.reset(0);
    slaves.reset(0);
}
