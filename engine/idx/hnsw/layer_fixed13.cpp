// The layer code for the fixed set of 13 ids.
#include "engine/idx/hnsw/layer_impl.h"

PINEBOX_HNSW_INSTANTIATE_LAYER(FixedIdSet<13>)
