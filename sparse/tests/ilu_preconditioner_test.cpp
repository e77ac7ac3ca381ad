#include "sparse/ilu_preconditioner.h"
