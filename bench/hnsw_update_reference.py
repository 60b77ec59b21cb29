#!/usr/bin/env python3
# The reference side of the HNSW update benchmark. For each dimension given,
# draws 2 000 points in 20 tight clusters and as many new positions, writes
# both for the engine side as raw little-endian F32 files, then times
# hnswlib's build over the points and one round that moves every point to
# its new position, one update per call, on one thread.
import sys
import time

import hnswlib
import numpy as np

out = sys.argv[1]
dims = [int(d) for d in sys.argv[2].split(',')]
n, clusters = 2000, 20
for dim in dims:
    rng = np.random.default_rng(7 + dim)
    centres = rng.uniform(0.0, 10.0, (clusters, dim))
    def draw():
        return (centres[rng.integers(0, clusters, n)] + rng.normal(0.0, 0.02, (n, dim))).astype(np.float32)
    base, moved = draw(), draw()
    base.astype('<f4').tofile('%s/base_%d.f32' % (out, dim))
    moved.astype('<f4').tofile('%s/moved_%d.f32' % (out, dim))
    index = hnswlib.Index(space='l2', dim=dim)
    index.set_num_threads(1)
    t0 = time.perf_counter()
    index.init_index(max_elements=n, M=8, ef_construction=150, random_seed=100)
    for i in range(n):
        index.add_items(base[i:i + 1], np.array([i]), num_threads=1)
    build = time.perf_counter() - t0
    t0 = time.perf_counter()
    for i in range(n):
        index.add_items(moved[i:i + 1], np.array([i]), num_threads=1)
    print('ref %d %.6f %.6f' % (dim, build, time.perf_counter() - t0))
sys.stdout.flush()
