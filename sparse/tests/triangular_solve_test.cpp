#include "sparse/triangular_solve.h"
