#include "sparse/conjugate_gradient.h"
