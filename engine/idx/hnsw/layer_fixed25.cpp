// The layer code for the fixed set of 25 ids.
#include "engine/idx/hnsw/layer_impl.h"

PINEBOX_HNSW_INSTANTIATE_LAYER(FixedIdSet<25>)
