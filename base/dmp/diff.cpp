/*
 * Computes the edits that turn one text into another, and tidies, measures and queries such edit
 * lists. detail::diff_main strips the common ends and hands the rest to compute, which tries cheap
 * answers first, then a half match, a line-level pass or a bisection; these recurse into
 * detail::diff_main on smaller pieces. One Work object goes by reference through the whole
 * recursion, so all branches draw on the same budget, and a search that runs out of it settles for
 * a coarse replacement. The cleanups rewrite a list in place, and the texts on both sides can
 * still be rebuilt from it.
 */
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/dmp/detail.h"

namespace base::dmp {

using detail::common_prefix;
using detail::common_suffix;
using detail::len;
using detail::slice;
using detail::Work;

namespace {

// Bisection halves the edit distance per level, so real inputs stay far
// below this; it only guards the stack.
constexpr int kMaxDepth = 200;

// The fallback when searching further costs too much: a correct diff, though not a minimal one. An
// empty side adds no entry.
Diffs coarse(TextView a, TextView b) {
  Diffs d;
  if (!a.empty()) d.push_back({Op::Delete, Text(a)});
  if (!b.empty()) d.push_back({Op::Insert, Text(b)});
  return d;
}

void append(Diffs& to, Diffs&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Cuts both texts at a point on the found path, x characters into a and y into b, and diffs the
// halves independently. Line mode stays off, as the pieces are already being compared by
// character.
Diffs bisect_split(const Settings& s, TextView a, TextView b, int64_t x, int64_t y, Work& work,
                   int depth) {
  Diffs d = detail::diff_main(s, slice(a, 0, x), slice(b, 0, y), false, work, depth + 1);
  append(d, detail::diff_main(s, slice(a, x, len(a)), slice(b, y, len(b)), false, work, depth + 1));
  return d;
}

// The middle snake of the two texts, searched from both ends at once.
Diffs bisect(const Settings& s, TextView a, TextView b, Work& work, int depth) {
  // Both texts have at least two characters here, because compute settles empty and one-character
  // texts before. So max_d is at least 2, and the starting slot v_offset + 1 lies inside the
  // arrays.
  const int64_t n1 = len(a), n2 = len(b);
  const int64_t max_d = (n1 + n2 + 1) / 2;
  const int64_t v_offset = max_d, v_length = 2 * max_d;
  // v1[v_offset + k] is the furthest x reached on diagonal k = x - y from the front; v2 is the
  // same from the back, with x counted from the end of a. -1 marks a diagonal not reached yet.
  std::vector<int64_t> v1(static_cast<size_t>(v_length), -1), v2(static_cast<size_t>(v_length), -1);
  v1[static_cast<size_t>(v_offset + 1)] = 0;
  v2[static_cast<size_t>(v_offset + 1)] = 0;
  const int64_t delta = n1 - n2;
  // With an odd length difference the two paths first meet during a forward step, with an even one
  // during a backward step, so only one of the loops has to test for the overlap.
  const bool front = delta % 2 != 0;
  // Diagonals that have run off the right or bottom edge are left out of later rounds by narrowing
  // the range of k.
  int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  auto at1 = [&](int64_t i) -> int64_t& { return v1[static_cast<size_t>(i)]; };
  auto at2 = [&](int64_t i) -> int64_t& { return v2[static_cast<size_t>(i)]; };
  for (int64_t d = 0; d < max_d; ++d) {
    uint64_t steps = 0;
    for (int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
      const int64_t k1_offset = v_offset + k1;
      // Reaches diagonal k1 from the neighbour that got further: from k1 + 1 by an insertion,
      // which leaves x as it is, or from k1 - 1 by a deletion, which adds one to x.
      int64_t x1 = (k1 == -d || (k1 != d && at1(k1_offset - 1) < at1(k1_offset + 1)))
                       ? at1(k1_offset + 1)
                       : at1(k1_offset - 1) + 1;
      int64_t y1 = x1 - k1;
      const int64_t x_start = x1;
      while (x1 < n1 && y1 >= 0 && y1 < n2 && a[static_cast<size_t>(x1)] == b[static_cast<size_t>(y1)]) {
        ++x1;
        ++y1;
      }
      steps += 1 + static_cast<uint64_t>(x1 - x_start);
      at1(k1_offset) = x1;
      if (x1 > n1) {
        k1end += 2;
      } else if (y1 > n2) {
        k1start += 2;
      } else if (front) {
        const int64_t k2_offset = v_offset + delta - k1;
        if (k2_offset >= 0 && k2_offset < v_length && at2(k2_offset) != -1) {
          // at2 counts from the end, so n1 minus it gives the position from the front. The paths
          // overlap once the forward x has reached it.
          if (x1 >= n1 - at2(k2_offset)) return bisect_split(s, a, b, x1, y1, work, depth);
        }
      }
    }
    for (int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
      const int64_t k2_offset = v_offset + k2;
      int64_t x2 = (k2 == -d || (k2 != d && at2(k2_offset - 1) < at2(k2_offset + 1)))
                       ? at2(k2_offset + 1)
                       : at2(k2_offset - 1) + 1;
      int64_t y2 = x2 - k2;
      const int64_t x_start = x2;
      while (x2 < n1 && y2 >= 0 && y2 < n2 &&
             a[static_cast<size_t>(n1 - x2 - 1)] == b[static_cast<size_t>(n2 - y2 - 1)]) {
        ++x2;
        ++y2;
      }
      steps += 1 + static_cast<uint64_t>(x2 - x_start);
      at2(k2_offset) = x2;
      if (x2 > n1) {
        k2end += 2;
      } else if (y2 > n2) {
        k2start += 2;
      } else if (!front) {
        const int64_t k1_offset = v_offset + delta - k2;
        if (k1_offset >= 0 && k1_offset < v_length && at1(k1_offset) != -1) {
          const int64_t x1 = at1(k1_offset);
          // y follows from the diagonal, x1 - (k1_offset - v_offset), because only x is stored.
          // The split point is taken from the forward path in both loops.
          const int64_t y1 = v_offset + x1 - k1_offset;
          if (x1 >= n1 - x2) return bisect_split(s, a, b, x1, y1, work, depth);
        }
      }
    }
    // Charged once per round: one step for each diagonal and one for each character matched along
    // it.
    if (!work.spend(steps)) break;
  }
  return coarse(a, b);
}

// The _a pieces lie before the common part and the _b pieces after it. In what half_match returns,
// the long_ pieces belong to a and the short_ ones to b, whichever text is longer. The views point
// into the callers' texts.
struct HalfMatch {
  TextView long_a, long_b, short_a, short_b, common;
};

// Looks up a quarter-length seed of lt, starting at i, at each place where it occurs in st, and
// extends it both ways. For lt "xxabcdyy", st "zabcdz" and i = 2 the seed "ab" is found at 1 and
// grows forward to "abcd"; 4 * 2 >= 8, so the match is accepted. Running out of work gives up the
// best match so far as well.
std::optional<HalfMatch> half_match_at(TextView lt, TextView st, int64_t i, Work& work) {
  TextView seed = slice(lt, i, i + len(lt) / 4);
  std::optional<HalfMatch> best;
  int64_t best_len = 0;
  for (int64_t j = detail::find(st, seed); j != -1; j = detail::find(st, seed, j + 1)) {
    // The forward extension starts at the seed itself, so pre already includes the seed's length.
    const int64_t pre = common_prefix(lt.substr(static_cast<size_t>(i)), st.substr(static_cast<size_t>(j)));
    const int64_t suf = common_suffix(lt.substr(0, static_cast<size_t>(i)), st.substr(0, static_cast<size_t>(j)));
    if (!work.spend(static_cast<uint64_t>(1 + pre + suf))) return std::nullopt;
    if (best_len < pre + suf) {
      best_len = pre + suf;
      best = HalfMatch{slice(lt, 0, i - suf), slice(lt, i + pre, len(lt)), slice(st, 0, j - suf),
                       slice(st, j + pre, len(st)), slice(st, j - suf, j + pre)};
    }
  }
  if (best && best_len * 2 >= len(lt)) return best;
  return std::nullopt;
}

// A common piece at least half as long as the longer text; only worth its
// risk of a non-minimal diff when the diff runs against a clock.
std::optional<HalfMatch> half_match(const Settings& s, TextView a, TextView b, Work& work) {
  if (s.diff_timeout <= 0) return std::nullopt;
  const bool a_longer = a.size() > b.size();
  TextView lt = a_longer ? a : b, st = a_longer ? b : a;
  // If twice the shorter text is less than the longer one, no common piece can be half as long as
  // the longer.
  if (lt.size() < 4 || st.size() * 2 < lt.size()) return std::nullopt;
  // Two seeds are enough: a common piece of at least half the length covers the second or the
  // third quarter. With eight characters the seeds are [2, 4) and [4, 6), and each window of four
  // contains one of them.
  auto hm1 = half_match_at(lt, st, (len(lt) + 3) / 4, work);
  auto hm2 = half_match_at(lt, st, (len(lt) + 1) / 2, work);
  std::optional<HalfMatch> hm;
  if (!hm1 && !hm2) return std::nullopt;
  if (!hm2) hm = hm1;
  else if (!hm1) hm = hm2;
  else hm = hm1->common.size() > hm2->common.size() ? hm1 : hm2;
  if (a_longer) return hm;
  // lt was b, so the pairs are swapped to put the pieces of a first.
  return HalfMatch{hm->short_a, hm->short_b, hm->long_a, hm->long_b, hm->common};
}

// Lines become single symbols so that the diff runs over lines.
struct LineCoding {
  // The index of a line is its symbol. The empty entry takes index 0, so symbols start at 1. The
  // views refer to the encoded texts, which have to outlive this object.
  std::vector<TextView> lines{TextView{}};
  std::unordered_map<TextView, char32_t> ids;

  // Appends one symbol per line: "a\nb\na\n" gives 1, 2, 1. The newline belongs to the line, so a
  // final "b" without one is a different line from "b\n".
  Text encode(TextView t, size_t max_lines) {
    Text out;
    size_t start = 0;
    while (start < t.size()) {
      size_t end = t.find(U'\n', start);
      end = end == TextView::npos ? t.size() : end + 1;
      TextView line = t.substr(start, end - start);
      auto it = ids.find(line);
      if (it != ids.end()) {
        out.push_back(it->second);
      } else {
        if (lines.size() == max_lines) {
          // Out of symbols: the rest of the text is one last line.
          line = t.substr(start);
          end = t.size();
        }
        lines.push_back(line);
        auto id = static_cast<char32_t>(lines.size() - 1);
        ids.emplace(line, id);
        out.push_back(id);
      }
      start = end;
    }
    return out;
  }
};

Diffs line_mode(const Settings& s, TextView a, TextView b, Work& work, int depth) {
  LineCoding coding;
  // Both calls share one table, so that equal lines get equal symbols. The lower limit for a
  // leaves symbols free for lines that occur only in b.
  Text ca = coding.encode(a, 666666);
  Text cb = coding.encode(b, 1114111);
  Diffs coded = detail::diff_main(s, ca, cb, false, work, depth + 1);
  Diffs diffs;
  diffs.reserve(coded.size() + 1);
  for (auto& d : coded) {
    Text t;
    for (char32_t id : d.text) t += coding.lines[id];
    diffs.push_back({d.op, std::move(t)});
  }
  // Drops short chance matches between changed lines first, so that the pass below gets larger
  // blocks to compare.
  diff_cleanup_semantic(diffs);

  // Re-diff each replaced block character by character.
  diffs.push_back({Op::Equal, {}});
  Diffs out;
  out.reserve(diffs.size());
  size_t block = 0;  // first edit of the pending block in `out`
  int64_t n_del = 0, n_ins = 0;
  Text del, ins;
  for (auto& d : diffs) {
    if (d.op == Op::Insert) {
      ++n_ins;
      ins += d.text;
    } else if (d.op == Op::Delete) {
      ++n_del;
      del += d.text;
    } else {
      // Only a block with both deletions and insertions can hide common characters. Its entries
      // were already copied to out, so out is cut back to the block's start before the finer diff
      // takes their place.
      if (n_del >= 1 && n_ins >= 1) {
        out.resize(block);
        append(out, detail::diff_main(s, del, ins, false, work, depth + 1));
      }
      n_del = n_ins = 0;
      del.clear();
      ins.clear();
      out.push_back(std::move(d));
      block = out.size();
      continue;
    }
    out.push_back(std::move(d));
  }
  out.pop_back();
  return out;
}

// Expects texts that differ and share no first or last character, as detail::diff_main leaves
// them. The order of the tests matters: the exact answers come before the budget test, so they are
// found even when no work is left.
Diffs compute(const Settings& s, TextView a, TextView b, bool checklines, Work& work, int depth) {
  if (a.empty()) return {{Op::Insert, Text(b)}};
  if (b.empty()) return {{Op::Delete, Text(a)}};
  const bool a_longer = a.size() > b.size();
  TextView lt = a_longer ? a : b, st = a_longer ? b : a;
  // The shorter text lies whole inside the longer: "xaby" against "ab" gives Delete "x", Equal
  // "ab", Delete "y". Neither outer piece is empty, as the common ends were stripped before.
  if (int64_t i = detail::find(lt, st); i != -1) {
    const Op side = a_longer ? Op::Delete : Op::Insert;
    return {{side, Text(slice(lt, 0, i))}, {Op::Equal, Text(st)}, {side, Text(slice(lt, i + len(st), len(lt)))}};
  }
  // This single character does not occur in the longer text, so nothing is shared and a full
  // replacement is the best there is.
  if (st.size() == 1) return {{Op::Delete, Text(a)}, {Op::Insert, Text(b)}};
  if (depth > kMaxDepth || work.spent()) return coarse(a, b);
  if (auto hm = half_match(s, a, b, work)) {
    Diffs d = detail::diff_main(s, hm->long_a, hm->short_a, checklines, work, depth + 1);
    d.push_back({Op::Equal, Text(hm->common)});
    append(d, detail::diff_main(s, hm->long_b, hm->short_b, checklines, work, depth + 1));
    return d;
  }
  if (checklines && a.size() > 100 && b.size() > 100) return line_mode(s, a, b, work, depth);
  return bisect(s, a, b, work, depth);
}

}  // namespace

namespace detail {
// The suffix is measured only after the prefix is cut off, so no character counts for both: for
// "aa" and "aaa" the prefix takes two, the rest is "" and "a", and the result is Equal "aa",
// Insert "a". Cutting the views leaves the texts themselves untouched.
Diffs diff_main(const Settings& s, TextView a, TextView b, bool checklines, Work& work, int depth) {
  if (a == b) {
    if (a.empty()) return {};
    return {{Op::Equal, Text(a)}};
  }
  const int64_t pre = common_prefix(a, b);
  TextView prefix = a.substr(0, static_cast<size_t>(pre));
  a.remove_prefix(static_cast<size_t>(pre));
  b.remove_prefix(static_cast<size_t>(pre));
  const int64_t suf = common_suffix(a, b);
  TextView suffix = a.substr(a.size() - static_cast<size_t>(suf));
  a.remove_suffix(static_cast<size_t>(suf));
  b.remove_suffix(static_cast<size_t>(suf));
  Diffs diffs = compute(s, a, b, checklines, work, depth);
  if (!prefix.empty()) diffs.insert(diffs.begin(), {Op::Equal, Text(prefix)});
  if (!suffix.empty()) diffs.push_back({Op::Equal, Text(suffix)});
  // Joining the partial results can leave neighbouring entries of the same kind, which are merged
  // here at each level.
  diff_cleanup_merge(diffs);
  return diffs;
}
}  // namespace detail

// Each call starts a Work of its own, so the budget covers one whole diff and nothing carries over
// to the next.
Diffs Dmp::diff_main(TextView a, TextView b, bool checklines) const {
  Work work(s_);
  return detail::diff_main(s_, a, b, checklines, work);
}

Diffs Dmp::diff_main(TextView a, TextView b, bool checklines, bool& spent) const {
  Work work(s_);
  Diffs diffs = detail::diff_main(s_, a, b, checklines, work);
  spent = work.spent();
  return diffs;
}

// Equalities and deletions together give the first text; diff_text2 uses the insertions instead
// for the second.
Text diff_text1(const Diffs& diffs) {
  Text t;
  for (auto& d : diffs)
    if (d.op != Op::Insert) t += d.text;
  return t;
}

Text diff_text2(const Diffs& diffs) {
  Text t;
  for (auto& d : diffs)
    if (d.op != Op::Delete) t += d.text;
  return t;
}

// Between two equalities a deleted and an inserted character pair up as one substitution, so a
// block costs the larger of its two sums: Delete "abc", Insert "1234" costs 4. The final max
// covers edits after the last equality.
int64_t diff_levenshtein(const Diffs& diffs) {
  int64_t total = 0, ins = 0, del = 0;
  for (auto& d : diffs) {
    if (d.op == Op::Insert) {
      ins += len(d.text);
    } else if (d.op == Op::Delete) {
      del += len(d.text);
    } else {
      total += std::max(ins, del);
      ins = del = 0;
    }
  }
  return total + std::max(ins, del);
}

// Maps a position in the first text to the second. For Delete "a", Insert "1234", Equal "xyz" and
// loc 2, the equality starts at 1 in the first text and at 4 in the second, which gives 4 + (2 -
// 1) = 5. An empty list returns loc unchanged.
int64_t diff_x_index(const Diffs& diffs, int64_t loc) {
  int64_t c1 = 0, c2 = 0, last1 = 0, last2 = 0;
  for (auto& d : diffs) {
    if (d.op != Op::Insert) c1 += len(d.text);
    if (d.op != Op::Delete) c2 += len(d.text);
    // Inside a deletion, or past the end after a final one: the place where
    // the deleted text was.
    if (c1 > loc || &d == &diffs.back()) {
      if (d.op == Op::Delete) return c1 > loc ? last2 : c2;
      if (c1 > loc) break;
    }
    last1 = c1;
    last2 = c2;
  }
  return last2 + (loc - last1);
}

// Brings a list to normal form: between two equalities at most one deletion followed by one
// insertion, with no common prefix or suffix between them. Passes repeat until no edit can be
// slid, since a slide can put edits next to each other that then need merging. Each slide removes
// an entry.
void diff_cleanup_merge(Diffs& diffs) {
  for (;;) {
    // A closing empty equality, so that edits at the end of the list are merged by the same branch
    // as the others.
    diffs.push_back({Op::Equal, {}});
    size_t pointer = 0;
    size_t n_del = 0, n_ins = 0;
    Text del, ins;
    while (pointer < diffs.size()) {
      auto& d = diffs[pointer];
      if (d.op == Op::Insert) {
        ++n_ins;
        ins += d.text;
        ++pointer;
        continue;
      }
      if (d.op == Op::Delete) {
        ++n_del;
        del += d.text;
        ++pointer;
        continue;
      }
      if (n_del + n_ins > 1) {
        if (n_del != 0 && n_ins != 0) {
          // Factor out a common prefix and suffix of the block.
          if (int64_t c = common_prefix(ins, del); c != 0) {
            const size_t first = pointer - n_del - n_ins;
            if (first > 0 && diffs[first - 1].op == Op::Equal) {
              diffs[first - 1].text.append(ins, 0, static_cast<size_t>(c));
            } else {
              // Reached only when the block starts the list, since a block elsewhere follows an
              // equality. The new entry moves the block up by one, hence the step of pointer.
              diffs.insert(diffs.begin(), {Op::Equal, ins.substr(0, static_cast<size_t>(c))});
              ++pointer;
            }
            ins.erase(0, static_cast<size_t>(c));
            del.erase(0, static_cast<size_t>(c));
          }
          if (int64_t c = common_suffix(ins, del); c != 0) {
            // Indexed afresh, because the insertion above may have moved the entries in memory.
            auto& eq = diffs[pointer].text;
            eq.insert(0, ins, ins.size() - static_cast<size_t>(c));
            ins.resize(ins.size() - static_cast<size_t>(c));
            del.resize(del.size() - static_cast<size_t>(c));
          }
        }
        Diffs fresh;
        if (!del.empty()) fresh.push_back({Op::Delete, std::move(del)});
        if (!ins.empty()) fresh.push_back({Op::Insert, std::move(ins)});
        const size_t first = pointer - n_del - n_ins;
        diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(first), diffs.begin() + static_cast<ptrdiff_t>(pointer));
        const size_t k = fresh.size();
        diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
        // Steps over the new entries and the equality that ended the block.
        pointer = first + k + 1;
      } else if (pointer != 0 && diffs[pointer - 1].op == Op::Equal) {
        diffs[pointer - 1].text += d.text;
        // pointer stays where it is: the next entry has moved into this place.
        diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(pointer));
      } else {
        ++pointer;
      }
      n_del = n_ins = 0;
      del.clear();
      ins.clear();
    }
    // The closing equality is kept if it received a common suffix.
    if (diffs.back().text.empty()) diffs.pop_back();

    // Slide single edits sideways to swallow a neighbouring equality.
    bool changes = false;
    for (size_t p = 1; p + 1 < diffs.size(); ++p) {
      if (diffs[p - 1].op != Op::Equal || diffs[p + 1].op != Op::Equal) continue;
      Text& prev = diffs[p - 1].text;
      Text& cur = diffs[p].text;
      Text& next = diffs[p + 1].text;
      // Equal "a", Insert "ba", Equal "c" becomes Insert "ab", Equal "ac", one entry fewer for the
      // same texts. An empty prev matches too and is simply erased.
      if (TextView(cur).ends_with(prev)) {
        if (!prev.empty()) {
          cur = prev + cur.substr(0, cur.size() - prev.size());
          next = prev + next;
        }
        diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(p - 1));
        changes = true;
      } else if (TextView(cur).starts_with(next)) {
        prev += next;
        cur = cur.substr(next.size()) + next;
        diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(p + 1));
        changes = true;
      }
    }
    if (!changes) return;
  }
}

namespace {

// How good a boundary between `one` and `two` is: 6 at the text's ends,
// down to 0 inside a word.
int semantic_score(TextView one, TextView two) {
  // The tests run from the best boundary to the worst, and the first that holds decides. "Hello."
  // before " World" scores 3 for the end of a sentence, while "Hello. " before "World" scores 2
  // for plain white space.
  if (one.empty() || two.empty()) return 6;
  const char32_t c1 = one.back(), c2 = two.front();
  const bool non_alnum1 = !detail::is_alnum(c1), non_alnum2 = !detail::is_alnum(c2);
  const bool space1 = non_alnum1 && detail::is_space(c1);
  const bool space2 = non_alnum2 && detail::is_space(c2);
  const bool break1 = space1 && (c1 == U'\r' || c1 == U'\n');
  const bool break2 = space2 && (c2 == U'\r' || c2 == U'\n');
  const bool blank1 = break1 && (one.ends_with(U"\n\n") || one.ends_with(U"\n\r\n"));
  const bool blank2 = break2 && (two.starts_with(U"\n\n") || two.starts_with(U"\r\n\n") ||
                                 two.starts_with(U"\n\r\n") || two.starts_with(U"\r\n\r\n"));
  if (blank1 || blank2) return 5;
  if (break1 || break2) return 4;
  if (non_alnum1 && !space1 && space2) return 3;
  if (space1 || space2) return 2;
  if (non_alnum1 || non_alnum2) return 1;
  return 0;
}

}  // namespace

// Slides each edit between two equalities to the place with the best boundaries, leaving both
// texts the same. Equal "The c", Insert "at c", Equal "ame." becomes Equal "The ", Insert "cat ",
// Equal "came.".
void diff_cleanup_semantic_lossless(Diffs& diffs) {
  size_t pointer = 1;
  while (pointer + 1 < diffs.size()) {
    if (diffs[pointer - 1].op == Op::Equal && diffs[pointer + 1].op == Op::Equal) {
      // All three pieces as one text; the edit is the window [p, p + n).
      const Text& e1 = diffs[pointer - 1].text;
      const Text& ed = diffs[pointer].text;
      const Text& e2 = diffs[pointer + 1].text;
      const int64_t off = common_suffix(e1, ed);
      Text all = e1 + ed + e2;
      TextView v = all;
      const int64_t n = len(ed);
      // Shift the edit left as far as the common suffix allows.
      int64_t p = len(e1) - off;
      const int64_t end = len(v);
      auto score_at = [&](int64_t q) {
        return semantic_score(v.substr(0, static_cast<size_t>(q)), v.substr(static_cast<size_t>(q), static_cast<size_t>(n))) +
               semantic_score(v.substr(static_cast<size_t>(q), static_cast<size_t>(n)), v.substr(static_cast<size_t>(q + n)));
      };
      int64_t best = p;
      int best_score = score_at(p);
      // The window may move right while the character it leaves equals the one it takes in. An
      // empty edit would compare each character with itself, hence the test of n.
      while (n > 0 && p + n < end && v[static_cast<size_t>(p)] == v[static_cast<size_t>(p + n)]) {
        ++p;
        const int sc = score_at(p);
        // On a tie the later place wins, so an edit takes the white space after a word and not the
        // one before it.
        if (sc >= best_score) {
          best_score = sc;
          best = p;
        }
      }
      if (best != len(e1)) {
        Text b1(v.substr(0, static_cast<size_t>(best)));
        Text bed(v.substr(static_cast<size_t>(best), static_cast<size_t>(n)));
        Text b2(v.substr(static_cast<size_t>(best + n)));
        if (!b1.empty()) {
          diffs[pointer - 1].text = std::move(b1);
        } else {
          // Nothing is left of the equality, so it goes, and pointer follows the edit to its new
          // index.
          diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(pointer - 1));
          --pointer;
        }
        diffs[pointer].text = std::move(bed);
        if (!b2.empty()) {
          diffs[pointer + 1].text = std::move(b2);
        } else {
          diffs.erase(diffs.begin() + static_cast<ptrdiff_t>(pointer + 1));
          --pointer;
        }
      }
    }
    ++pointer;
  }
}

// Removes equalities too short to help a reader: Delete "a", Equal "b", Delete "c" becomes Delete
// "abc", Insert "b". Edits are then aligned to better boundaries and overlaps are taken out again
// as equalities.
void diff_cleanup_semantic(Diffs& diffs) {
  bool changes = false;
  // A stack of the indexes of equalities that may still be split, with the newest on top.
  std::vector<size_t> equalities;
  int64_t last_eq = -1;  // index of the last equality seen, or -1
  // Lengths inserted and deleted before the last equality (1) and after it (2).
  int64_t ins1 = 0, del1 = 0, ins2 = 0, del2 = 0;
  int64_t pointer = 0;
  while (pointer < static_cast<int64_t>(diffs.size())) {
    auto& d = diffs[static_cast<size_t>(pointer)];
    if (d.op == Op::Equal) {
      equalities.push_back(static_cast<size_t>(pointer));
      ins1 = ins2;
      del1 = del2;
      ins2 = del2 = 0;
      last_eq = pointer;
    } else {
      (d.op == Op::Insert ? ins2 : del2) += len(d.text);
      if (last_eq >= 0 && !diffs[static_cast<size_t>(last_eq)].text.empty()) {
        const int64_t l = len(diffs[static_cast<size_t>(last_eq)].text);
        if (l <= std::max(ins1, del1) && l <= std::max(ins2, del2)) {
          // An equality no longer than the edits on both sides: split it into
          // a deletion and an insertion.
          const size_t at = equalities.back();
          Text t = diffs[at].text;
          diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(at), {Op::Delete, std::move(t)});
          diffs[at + 1].op = Op::Insert;
          equalities.pop_back();
          // The larger edit may now outweigh the equality before this one, so that is popped as
          // well and the scan goes back far enough to meet it again with fresh counts. The -1
          // becomes 0 at the increment below.
          if (!equalities.empty()) equalities.pop_back();
          pointer = equalities.empty() ? -1 : static_cast<int64_t>(equalities.back());
          ins1 = del1 = ins2 = del2 = 0;
          last_eq = -1;
          changes = true;
        }
      }
    }
    ++pointer;
  }
  if (changes) diff_cleanup_merge(diffs);
  diff_cleanup_semantic_lossless(diffs);

  // A deletion and an insertion that overlap keep the overlap as an equality
  // when it is at least half of either.
  size_t p = 1;
  while (p < diffs.size()) {
    // Relies on the order left by diff_cleanup_merge, where the deletion comes before the
    // insertion.
    if (diffs[p - 1].op == Op::Delete && diffs[p].op == Op::Insert) {
      Text del = diffs[p - 1].text, ins = diffs[p].text;
      // Delete "abcxxx", Insert "xxxdef" overlap by 3, half of 6, and become Delete "abc", Equal
      // "xxx", Insert "def". In the other direction, Delete "xxxabc", Insert "defxxx" has to put
      // the insertion first to keep the order of both texts.
      const int64_t o1 = detail::common_overlap(del, ins);
      const int64_t o2 = detail::common_overlap(ins, del);
      if (o1 >= o2) {
        if (2 * o1 >= len(del) || 2 * o1 >= len(ins)) {
          diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(p), {Op::Equal, ins.substr(0, static_cast<size_t>(o1))});
          diffs[p - 1].text = del.substr(0, del.size() - static_cast<size_t>(o1));
          diffs[p + 1].text = ins.substr(static_cast<size_t>(o1));
          ++p;
        }
      } else if (2 * o2 >= len(del) || 2 * o2 >= len(ins)) {
        diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(p), {Op::Equal, del.substr(0, static_cast<size_t>(o2))});
        diffs[p - 1] = {Op::Insert, ins.substr(0, ins.size() - static_cast<size_t>(o2))};
        diffs[p + 1] = {Op::Delete, del.substr(static_cast<size_t>(o2))};
        ++p;
      }
      ++p;
    }
    ++p;
  }
}

// Removes equalities that cost more as separate entries than they save. With an edit_cost of 4,
// Delete "ab", Insert "12", Equal "xyz", Delete "cd", Insert "34" becomes Delete "abxyzcd", Insert
// "12xyz34".
void Dmp::diff_cleanup_efficiency(Diffs& diffs) const {
  bool changes = false;
  std::vector<size_t> equalities;
  int64_t last_eq = -1;
  // Which kinds of edit stand directly before the candidate equality (pre) and after it (post).
  bool pre_ins = false, pre_del = false, post_ins = false, post_del = false;
  int64_t pointer = 0;
  while (pointer < static_cast<int64_t>(diffs.size())) {
    auto& d = diffs[static_cast<size_t>(pointer)];
    if (d.op == Op::Equal) {
      // An equality is a candidate only if it is short and has an edit right before it. Any other
      // one is a barrier, and the candidates before it are settled for good.
      if (len(d.text) < s_.edit_cost && (post_ins || post_del)) {
        equalities.push_back(static_cast<size_t>(pointer));
        pre_ins = post_ins;
        pre_del = post_del;
        last_eq = pointer;
      } else {
        equalities.clear();
        last_eq = -1;
      }
      post_ins = post_del = false;
    } else {
      (d.op == Op::Delete ? post_del : post_ins) = true;
      if (last_eq >= 0 && !diffs[static_cast<size_t>(last_eq)].text.empty()) {
        const int64_t l = len(diffs[static_cast<size_t>(last_eq)].text);
        const int sides = pre_ins + pre_del + post_ins + post_del;
        // Edits of both kinds on both sides are enough for a split. With three of the four, the
        // equality must also be shorter than half the cost: at a cost of 4, one character goes and
        // two stay.
        if ((pre_ins && pre_del && post_ins && post_del) || (2 * l < s_.edit_cost && sides == 3)) {
          const size_t at = equalities.back();
          Text t = diffs[at].text;
          diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(at), {Op::Delete, std::move(t)});
          diffs[at + 1].op = Op::Insert;
          equalities.pop_back();
          last_eq = -1;
          if (pre_ins && pre_del) {
            // The split equality is now a deletion and an insertion itself, so the next equality
            // has both kinds before it. Earlier candidates gain nothing from this, as both kinds
            // already followed them.
            post_ins = post_del = true;
            equalities.clear();
          } else {
            if (!equalities.empty()) equalities.pop_back();
            // Here the split added a kind of edit that the previous equality did not have after
            // it, so the scan goes back to judge that one again.
            pointer = equalities.empty() ? -1 : static_cast<int64_t>(equalities.back());
            post_ins = post_del = false;
          }
          changes = true;
        }
      }
    }
    ++pointer;
  }
  if (changes) diff_cleanup_merge(diffs);
}

}  // namespace base::dmp
