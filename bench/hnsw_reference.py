#!/usr/bin/env python3
# The reference side of the HNSW benchmark. Draws the data set, writes it
# for the engine side as raw little-endian files with the exact ten
# nearest of every query, then builds hnswlib over the same vectors and
# answers the queries on one thread at each ef. Prints one line per figure.
import sys
import time

import hnswlib
import numpy as np

out = sys.argv[1]
efs = [int(e) for e in sys.argv[2].split(',')]
rng = np.random.default_rng(42)
base = rng.random((10000, 128), dtype=np.float32)
queries = rng.random((1000, 128), dtype=np.float32)
b64 = base.astype(np.float64)
truth = np.empty((len(queries), 10), dtype=np.uint32)
for i, q in enumerate(queries.astype(np.float64)):
    d = ((b64 - q) ** 2).sum(axis=1)
    truth[i] = np.argsort(d, kind='stable')[:10]
base.astype('<f4').tofile(out + '/base.f32')
queries.astype('<f4').tofile(out + '/queries.f32')
truth.astype('<u4').tofile(out + '/truth.u32')

index = hnswlib.Index(space='l2', dim=128)
index.set_num_threads(1)
t0 = time.perf_counter()
index.init_index(max_elements=len(base), M=12, ef_construction=150, random_seed=100)
index.add_items(base, np.arange(len(base)), num_threads=1)
print('build %.6f' % (time.perf_counter() - t0))
for ef in efs:
    index.set_ef(ef)
    hits = 0
    t0 = time.perf_counter()
    for i, q in enumerate(queries):
        labels, _ = index.knn_query(q, k=10, num_threads=1)
        hits += len(set(labels[0].tolist()) & set(truth[i].tolist()))
    took = time.perf_counter() - t0
    print('ef %d %.4f %.1f' % (ef, hits / (10.0 * len(queries)), len(queries) / took))
sys.stdout.flush()
