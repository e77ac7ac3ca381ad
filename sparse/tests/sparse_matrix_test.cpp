#include "sparse/sparse_matrix.h"
