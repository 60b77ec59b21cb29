// The layer code for the fixed set of 17 ids.
#include "engine/idx/hnsw/layer_impl.h"

PINEBOX_HNSW_INSTANTIATE_LAYER(FixedIdSet<17>)
