// The layer code for the hash set.
#include "engine/idx/hnsw/layer_impl.h"

PINEBOX_HNSW_INSTANTIATE_LAYER(HashIdSet)
