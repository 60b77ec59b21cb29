/*
 * Builds patches from diffs, writes and reads their text form, and applies them to a text that may
 * have changed since. Making a patch collects neighbouring edits and widens them with context
 * until the place is recognisable. Applying works on a copy: lengths are checked, padding is added
 * at both ends, long patches are split, and each piece is then located with match_main and edited
 * into the text in order. Padding has to come before splitting, because it lengthens patches. Each
 * patch is described against the text as the earlier ones left it, so their order matters.
 */
#include <algorithm>
#include <charconv>

#include "base/dmp/detail.h"
#include "base/utf8.h"

namespace base::dmp {

using detail::len;
using detail::slice;

namespace {

// Header numbers above this are refused, which keeps offset arithmetic far
// from overflow.
constexpr int64_t kMaxCoordinate = int64_t{1} << 48;

// Horspool shifts keyed by the low byte of each character; a shared key
// keeps the smallest shift, so no occurrence is skipped.
struct Skips {
  size_t shift[256];

  explicit Skips(TextView p) {
    std::fill(std::begin(shift), std::end(shift), p.size());
    // The last character is left out, which keeps each shift at 1 or more. For "abcab" the shifts
    // are a 1, b 3, c 2 and 5 for other keys.
    for (size_t i = 0; i + 1 < p.size(); ++i) shift[p[i] & 0xFF] = p.size() - 1 - i;
  }

  // Needs a non-empty pattern, the same one the table was built from: an empty one would read
  // before the text and never advance.
  int64_t find(TextView hay, TextView p, int64_t from) const {
    const size_t m = p.size();
    for (size_t at = static_cast<size_t>(from); at + m <= hay.size(); at += shift[hay[at + m - 1] & 0xFF]) {
      if (hay[at + m - 1] == p[m - 1] && hay.substr(at, m - 1) == p.substr(0, m - 1))
        return static_cast<int64_t>(at);
    }
    return -1;
  }
};

// The text as earlier patches left it: the new text up to some point, then
// the rest of the old text. Kept as two views to avoid a copy per patch.
struct Joined {
  TextView x, y;

  int64_t size() const { return len(x) + len(y); }

  // Offsets count over both pieces joined. Those passed for y are reduced by len(x), so they are
  // negative where the range lies in x.
  Text slice(int64_t from, int64_t to) const {
    Text t(detail::slice(x, from, to));
    t += detail::slice(y, from - len(x), to - len(x));
    return t;
  }

  // Counts occurrences up to two; `pattern` is short, so the naive search
  // of each piece and of the seam stays linear in practice.
  bool occurs_twice(TextView pattern) const {
    // An empty pattern fits everywhere, so it counts as ambiguous in any non-empty text. That
    // makes add_context widen around a pure insertion.
    if (pattern.empty()) return size() > 0;
    int count = 0;
    const Skips skips(pattern);
    for (TextView piece : {x, y}) {
      for (int64_t at = skips.find(piece, pattern, 0); at != -1; at = skips.find(piece, pattern, at + 1))
        if (++count == 2) return true;
    }
    const size_t m = pattern.size();
    if (m > 1 && !x.empty() && !y.empty()) {
      // Occurrences that straddle the seam.
      const size_t left = std::min(x.size(), m - 1), right = std::min(y.size(), m - 1);
      Text seam(x.substr(x.size() - left));
      seam += y.substr(0, right);
      for (size_t at = TextView(seam).find(pattern); at != TextView::npos;
           at = TextView(seam).find(pattern, at + 1))
        if (at < left && at + m > left && ++count == 2) return true;
    }
    return false;
  }
};

// Grows the context around the patch until its text is unique in `text`
// (or as long as a match can be), then adds one more margin.
void add_context(const Settings& s, Patch& p, const Joined& text) {
  if (text.size() == 0) return;
  const int64_t margin = s.patch_margin;
  // The patch covers length1 characters from start2, not from start1, because the text is the one
  // left by earlier patches with this patch not yet applied.
  Text pattern = text.slice(p.start2, p.start2 + p.length1);
  int64_t padding = 0;
  // A margin of 0 must skip the loop, since the pattern would never grow. With 32 bits and margin
  // 4, widening goes on only below 24 characters, so that 4 more on each side stay within 32.
  while (margin > 0 && len(pattern) < s.match_max_bits - 2 * margin && text.occurs_twice(pattern)) {
    padding += margin;
    pattern = text.slice(std::max<int64_t>(0, p.start2 - padding), p.start2 + p.length1 + padding);
  }
  padding += margin;
  Text prefix = text.slice(std::max<int64_t>(0, p.start2 - padding), p.start2);
  Text suffix = text.slice(p.start2 + p.length1, p.start2 + p.length1 + padding);
  // The starts move by the real prefix length, which is shorter than the padding near the
  // beginning of the text. A patch at offset 2 with padding 4 gets a prefix of 2 and starts at 0.
  p.start1 -= len(prefix);
  p.start2 -= len(prefix);
  p.length1 += len(prefix) + len(suffix);
  p.length2 += len(prefix) + len(suffix);
  if (!prefix.empty()) p.diffs.insert(p.diffs.begin(), {Op::Equal, std::move(prefix)});
  if (!suffix.empty()) p.diffs.push_back({Op::Equal, std::move(suffix)});
}

// The percent sign and the line feed are not in the set. Escaping the first keeps decoding
// unambiguous, and escaping the second keeps each diff on one line.
bool is_unescaped(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" -_.!~*'();/?:@&=+$,#").find(static_cast<char>(c)) != std::string_view::npos;
}

void append_escaped(std::string& out, TextView t) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: a negative char shifted right would index outside the hex digits.
  for (unsigned char c : to_utf8(t)) {
    if (is_unescaped(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

void append_coords(std::string& out, int64_t start, int64_t length) {
  // A length of 0 keeps the 0-based start so that reading it back gives the
  // same place and length.
  if (length == 0) {
    out += std::to_string(start) + ",0";
  } else {
    // Headers count from 1, and the length is written even when it is 1: start 0 with length 3
    // gives "1,3".
    out += std::to_string(start + 1) + "," + std::to_string(length);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Result<Text> unescape(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      bytes.push_back(s[i]);
      continue;
    }
    // Both digits must be present, so "%4" at the end is refused.
    if (i + 2 >= s.size()) return fail(std::string(kInvalidInput));
    const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return fail(std::string(kInvalidInput));
    bytes.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked only once all bytes are joined, because one character may be spread over several
  // escapes, such as %C3%A9. It must come before from_utf8, which would turn bad bytes into U+FFFD
  // instead of failing.
  if (!is_utf8(bytes)) return fail(std::string(kInvalidInput));
  return from_utf8(bytes);
}

// Reads "start[,length]" up to `stop`, as the patch header writes it.
bool read_coords(std::string_view& s, char stop, int64_t& start, int64_t& length) {
  auto digits = [&](std::string_view& v) {
    size_t n = 0;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9') ++n;
    std::string_view d = v.substr(0, n);
    v.remove_prefix(n);
    return d;
  };
  auto number = [](std::string_view d, int64_t& out) {
    // A number too large for 64 bits makes from_chars report an error, so it is refused rather
    // than wrapped.
    auto r = std::from_chars(d.data(), d.data() + d.size(), out);
    return r.ec == std::errc{} && r.ptr == d.data() + d.size() && out <= kMaxCoordinate;
  };
  std::string_view a = digits(s);
  if (a.empty() || !number(a, start)) return false;
  std::string_view b;
  if (!s.empty() && s.front() == ',') {
    s.remove_prefix(1);
    b = digits(s);
  }
  // The stop character is checked but left in place; read_header matches it as part of the next
  // separator.
  if (s.empty() || s.front() != stop) return false;
  // Both "3" and "3," mean start 2 and length 1. "3,0" keeps start 3, mirroring append_coords.
  if (b.empty()) {
    --start;
    length = 1;
  } else if (b == "0") {
    length = 0;
  } else {
    if (!number(b, length)) return false;
    --start;
  }
  // A start of 0 with a length above 0 has become -1 here and is refused.
  return start >= 0;
}

bool read_header(std::string_view line, Patch& p) {
  if (!line.starts_with("@@ -")) return false;
  line.remove_prefix(4);
  if (!read_coords(line, ' ', p.start1, p.length1)) return false;
  if (!line.starts_with(" +")) return false;
  line.remove_prefix(2);
  if (!read_coords(line, ' ', p.start2, p.length2)) return false;
  return line == " @@";
}

}  // namespace

Patches Dmp::patch_make(TextView a, TextView b) const {
  Diffs diffs = diff_main(a, b, true);
  // One or two diffs are already as simple as they can be, so the cleanups run only on longer
  // lists.
  if (diffs.size() > 2) {
    diff_cleanup_semantic(diffs);
    diff_cleanup_efficiency(diffs);
  }
  return patch_make(a, diffs);
}

// The temporary source text lives until the call returns, and the patches own copies of their
// text, so none of them refers to it afterwards.
Patches Dmp::patch_make(const Diffs& diffs) const { return patch_make(diff_text1(diffs), diffs); }

Patches Dmp::patch_make(TextView a, const Diffs& diffs) const {
  Patches patches;
  if (diffs.empty()) return patches;
  const int64_t margin2 = 2 * s_.patch_margin;
  Patch patch;
  int64_t count1 = 0, count2 = 0;
  // The context of each patch comes from the text as the previous patches
  // left it: the new text so far, then the rest of the old one.
  Text done;          // destination side of the diffs seen so far
  int64_t used1 = 0;  // source characters consumed so far
  int64_t pre_done = 0, pre_used1 = 0;  // both as of the last finished patch
  // The views borrow from `done` and must be used up before it grows again. add_context copies
  // what it needs, so nothing outlives the call.
  auto prepatch = [&] { return Joined{TextView(done).substr(0, static_cast<size_t>(pre_done)), slice(a, pre_used1, len(a))}; };
  for (size_t x = 0; x < diffs.size(); ++x) {
    const Diff& d = diffs[x];
    const int64_t n = len(d.text);
    // Both counters are equal at this point, because only equalities lie between two patches and
    // count1 is reset to count2 when a patch ends.
    if (patch.diffs.empty() && d.op != Op::Equal) {
      patch.start1 = count1;
      patch.start2 = count2;
    }
    if (d.op == Op::Insert) {
      patch.diffs.push_back(d);
      patch.length2 += n;
    } else if (d.op == Op::Delete) {
      patch.length1 += n;
      patch.diffs.push_back(d);
    } else if (n <= margin2 && !patch.diffs.empty() && x + 1 != diffs.size()) {
      patch.diffs.push_back(d);
      patch.length1 += n;
      patch.length2 += n;
    }
    if (d.op != Op::Delete) done += d.text;
    if (d.op != Op::Insert) used1 += n;
    // With margin 4, an equality of 7 stays inside the patch, one of 9 ends it unrecorded, and one
    // of exactly 8 is recorded and then ends it. A short equality at the very end is left to
    // add_context, which supplies the closing context itself.
    if (d.op == Op::Equal && n >= margin2 && !patch.diffs.empty()) {
      add_context(s_, patch, prepatch());
      patches.push_back(std::move(patch));
      patch = Patch{};
      pre_done = len(done);
      pre_used1 = used1;
      // Later patches apply to text that already holds this change, so their source offsets
      // continue from the destination side.
      count1 = count2;
    }
    if (d.op != Op::Insert) count1 += n;
    if (d.op != Op::Delete) count2 += n;
  }
  if (!patch.diffs.empty()) {
    add_context(s_, patch, prepatch());
    patches.push_back(std::move(patch));
  }
  return patches;
}

Text Dmp::patch_add_padding(Patches& patches) const {
  const int64_t pad = s_.patch_margin;
  Text null_padding;
  // The padding is the characters U+0001, U+0002 and so on up to the margin. It gives edits at the
  // very start or end of the text something to match against.
  for (int64_t x = 1; x <= pad; ++x) null_padding.push_back(static_cast<char32_t>(x));
  if (patches.empty()) return null_padding;
  for (auto& p : patches) {
    p.start1 += pad;
    p.start2 += pad;
  }
  Patch& first = patches.front();
  if (first.diffs.empty() || first.diffs.front().op != Op::Equal) {
    first.diffs.insert(first.diffs.begin(), {Op::Equal, null_padding});
    first.start1 -= pad;
    first.start2 -= pad;
    first.length1 += pad;
    first.length2 += pad;
  } else if (pad > len(first.diffs.front().text)) {
    Text& t = first.diffs.front().text;
    const int64_t extra = pad - len(t);
    // Only the end of the padding is added, the part that touches the text. With margin 4 and a
    // context of 3, U+0004 goes in front and the start, already shifted by 4, drops by 1.
    t.insert(0, null_padding.substr(t.size()));
    first.start1 -= extra;
    first.start2 -= extra;
    first.length1 += extra;
    first.length2 += extra;
  }
  Patch& last = patches.back();
  if (last.diffs.empty() || last.diffs.back().op != Op::Equal) {
    last.diffs.push_back({Op::Equal, null_padding});
    last.length1 += pad;
    last.length2 += pad;
  } else if (pad > len(last.diffs.back().text)) {
    Text& t = last.diffs.back().text;
    const int64_t extra = pad - len(t);
    // At the far end the beginning of the padding is what touches the text, so it is taken from
    // the front.
    t += null_padding.substr(0, static_cast<size_t>(extra));
    last.length1 += extra;
    last.length2 += extra;
  }
  return null_padding;
}

void Dmp::patch_split_max(Patches& patches) const {
  const int64_t size = s_.match_max_bits, margin = s_.patch_margin;
  Patches out;
  out.reserve(patches.size());
  for (auto& big : patches) {
    // Only the source side is searched for, so a long insertion alone never forces a split.
    if (big.length1 <= size) {
      out.push_back(std::move(big));
      continue;
    }
    // Example with size 32, margin 4 and a deletion of 50 between two contexts of 4: the pieces
    // delete 24, 24 and 2 characters, with source lengths of 32, 32 and 10.
    const Diffs& bd = big.diffs;
    size_t bi = 0, boff = 0;  // the unconsumed rest starts at bd[bi].text[boff]
    int64_t start1 = big.start1, start2 = big.start2;
    Text precontext;
    while (bi < bd.size()) {
      Patch p;
      bool empty = true;
      p.start1 = start1 - len(precontext);
      p.start2 = start2 - len(precontext);
      if (!precontext.empty()) {
        p.length1 = p.length2 = len(precontext);
        p.diffs.push_back({Op::Equal, precontext});
      }
      // The leading context is at most one margin, and twice the margin is less than size, so this
      // loop runs at least once per piece. Without that clamp nothing would be consumed and the
      // outer loop would not end.
      while (bi < bd.size() && p.length1 < size - margin) {
        const Op op = bd[bi].op;
        TextView rest = TextView(bd[bi].text).substr(boff);
        if (op == Op::Insert) {
          p.length2 += len(rest);
          start2 += len(rest);
          p.diffs.push_back({op, Text(rest)});
          ++bi, boff = 0;
          empty = false;
        } else if (op == Op::Delete && p.diffs.size() == 1 && p.diffs.front().op == Op::Equal &&
                   len(rest) > 2 * size) {
          // A large deletion goes in one piece.
          p.length1 += len(rest);
          start1 += len(rest);
          empty = false;
          p.diffs.push_back({op, Text(rest)});
          ++bi, boff = 0;
        } else {
          TextView piece = rest.substr(0, static_cast<size_t>(size - p.length1 - margin));
          p.length1 += len(piece);
          start1 += len(piece);
          if (op == Op::Equal) {
            p.length2 += len(piece);
            start2 += len(piece);
          } else {
            empty = false;
          }
          p.diffs.push_back({op, Text(piece)});
          if (piece.size() == rest.size()) ++bi, boff = 0;
          else boff += piece.size();
        }
      }
      // The last margin of this piece's new side leads the next piece.
      Text tail;
      // Taken before the trailing context is added: that context is not consumed and comes again
      // in the next piece. Deletions are skipped because the next piece meets a text from which
      // they are already gone.
      for (auto it = p.diffs.rbegin(); it != p.diffs.rend() && len(tail) < margin; ++it) {
        if (it->op == Op::Delete) continue;
        const size_t take = std::min(it->text.size(), static_cast<size_t>(margin - len(tail)));
        tail.insert(0, it->text, it->text.size() - take, take);
      }
      precontext = std::move(tail);
      Text post;
      // The trailing context comes from the source side, since what follows this piece is still
      // unedited when it is applied. Nothing is consumed here; bi and boff stay put.
      for (size_t i = bi; i < bd.size() && len(post) < margin; ++i) {
        if (bd[i].op == Op::Insert) continue;
        TextView t = TextView(bd[i].text).substr(i == bi ? boff : 0);
        post += t.substr(0, static_cast<size_t>(margin - len(post)));
      }
      if (!post.empty()) {
        p.length1 += len(post);
        p.length2 += len(post);
        if (!p.diffs.empty() && p.diffs.back().op == Op::Equal) p.diffs.back().text += post;
        else p.diffs.push_back({Op::Equal, std::move(post)});
      }
      // A piece with nothing but equalities is dropped, yet the starts have moved past it, so the
      // following pieces keep their offsets.
      if (!empty) out.push_back(std::move(p));
    }
  }
  patches = std::move(out);
}

Result<Dmp::Applied> Dmp::patch_apply(const Patches& input, TextView source) const {
  Applied r;
  if (input.empty()) {
    r.text = Text(source);
    return r;
  }
  // All patches are checked before any is applied, because splitting and placing rely on length1
  // and length2 matching the diffs.
  for (auto& p : input) {
    int64_t l1 = 0, l2 = 0;
    for (auto& d : p.diffs) {
      if (d.op != Op::Insert) l1 += len(d.text);
      if (d.op != Op::Delete) l2 += len(d.text);
    }
    if (p.start1 < 0 || p.start2 < 0 || p.start1 > kMaxCoordinate || p.start2 > kMaxCoordinate ||
        l1 != p.length1 || l2 != p.length2)
      return fail(std::string(kMalformedPatch));
  }
  Patches patches = input;
  const Text null_padding = patch_add_padding(patches);
  const int64_t pad = len(null_padding);
  Text text = null_padding;
  text += source;
  text += null_padding;
  patch_split_max(patches);

  // One work budget serves all patches, so a long list cannot multiply the limit.
  detail::Work work(s_);
  const int64_t max_bits = s_.match_max_bits;
  int64_t delta = 0;
  for (auto& p : patches) {
    const int64_t expected = p.start2 + delta;
    const Text text1 = diff_text1(p.diffs);
    int64_t start_loc, end_loc = -1;
    if (len(text1) > max_bits) {
      // Too long to match whole: find its two ends.
      start_loc = TRY(match_main(text, slice(text1, 0, max_bits), expected));
      if (start_loc != -1) {
        end_loc = TRY(match_main(text, slice(text1, len(text1) - max_bits, len(text1)),
                                 expected + len(text1) - max_bits));
        // An end found at or before the start cannot enclose the piece, so it counts as not found.
        if (end_loc == -1 || start_loc >= end_loc) start_loc = -1;
      }
    } else {
      // The text is at most max_bits long here, so the length limit of match_bitap cannot be
      // exceeded.
      start_loc = TRY(match_main(text, text1, expected));
    }
    if (start_loc == -1) {
      r.results.push_back(false);
      // Later starts assume that this patch changed the length. If it would have added 5
      // characters, they are now expected 5 places earlier.
      delta -= p.length2 - p.length1;
    } else {
      r.results.push_back(true);
      delta = start_loc - expected;
      TextView found = end_loc == -1 ? slice(text, start_loc, start_loc + len(text1))
                                     : slice(text, start_loc, end_loc + max_bits);
      // An exact hit can swap in the new side whole. Otherwise the edits are carried over one by
      // one, which keeps the differences found in the target.
      if (text1 == found) {
        const auto at = static_cast<size_t>(std::min(start_loc, len(text)));
        text.replace(at, std::min(text1.size(), text.size() - at), diff_text2(p.diffs));
      } else {
        Diffs diffs = detail::diff_main(s_, text1, found, false, work);
        // For a long piece only the two ends were matched, so the middle may be unrelated. With
        // 100 characters and the default 0.5, a Levenshtein distance of 60 rejects the patch and
        // leaves the text as it is.
        if (len(text1) > max_bits &&
            static_cast<double>(diff_levenshtein(diffs)) / static_cast<double>(len(text1)) >
                s_.patch_delete_threshold) {
          r.results.back() = false;
        } else {
          diff_cleanup_semantic_lossless(diffs);
          int64_t index1 = 0, index2 = 0;
          // index1 follows the partly edited piece: inserted text advances it, deleted text does
          // not. For " ab", "-c", "+d" the deletion covers 2 to 3 and d then goes in at 2.
          // diff_x_index turns such offsets into places in the text found.
          for (auto& d : p.diffs) {
            if (d.op != Op::Equal) index2 = diff_x_index(diffs, index1);
            if (d.op == Op::Insert) {
              const int64_t at = std::clamp<int64_t>(start_loc + index2, 0, len(text));
              text.insert(static_cast<size_t>(at), d.text);
            } else if (d.op == Op::Delete) {
              const int64_t from = std::clamp<int64_t>(start_loc + index2, 0, len(text));
              const int64_t to = std::clamp<int64_t>(start_loc + diff_x_index(diffs, index1 + len(d.text)),
                                                     from, len(text));
              text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
            }
            if (d.op != Op::Delete) index1 += len(d.text);
          }
        }
      }
    }
    // Offsets of later patches are hints only; keep them bounded.
    delta = std::clamp(delta, -kMaxCoordinate, kMaxCoordinate);
  }
  // The padding is dropped by count, as many characters at each end as were added above.
  r.text = Text(slice(text, pad, len(text) - pad));
  return r;
}

std::string patch_to_text(const Patches& patches) {
  std::string out;
  for (auto& p : patches) {
    out += "@@ -";
    append_coords(out, p.start1, p.length1);
    out += " +";
    append_coords(out, p.start2, p.length2);
    out += " @@\n";
    for (auto& d : p.diffs) {
      out.push_back(d.op == Op::Insert ? '+' : d.op == Op::Delete ? '-' : ' ');
      append_escaped(out, d.text);
      out.push_back('\n');
    }
  }
  return out;
}

Result<Patches> patch_from_text(std::string_view text) {
  Patches patches;
  if (text.empty()) return patches;
  if (!is_utf8(text)) return fail(std::string(kInvalidInput));
  size_t pos = 0;
  auto next_line = [&](std::string_view& line) {
    // After a final line feed pos equals the size and one empty line is still returned, which the
    // body loop skips. Only a pos beyond the size ends the reading, so a last line without a line
    // feed is read too.
    if (pos > text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  bool have = next_line(line);
  while (have) {
    Patch p;
    if (!read_header(line, p)) return fail(std::string(kInvalidInput));
    // `line` and `have` are shared with the outer loop: a line starting with '@' ends this body
    // and is then read as the next header, while the end of the text ends both loops.
    while ((have = next_line(line))) {
      if (line.empty()) continue;
      const char sign = line.front();
      if (sign == '@') break;
      Op op;
      if (sign == '+') op = Op::Insert;
      else if (sign == '-') op = Op::Delete;
      else if (sign == ' ') op = Op::Equal;
      else return fail(std::string(kInvalidInput));
      p.diffs.push_back({op, TRY(unescape(line.substr(1)))});
    }
    patches.push_back(std::move(p));
  }
  return patches;
}

std::string make_patch_text(std::string_view old_text, std::string_view new_text, const Settings& settings) {
  Dmp dmp(settings);
  return patch_to_text(dmp.patch_make(from_utf8(old_text), from_utf8(new_text)));
}

Result<std::string> apply_patch_text(std::string_view patch_text, std::string_view text,
                                     const Settings& settings) {
  Patches patches = TRY(patch_from_text(patch_text));
  Dmp dmp(settings);
  Dmp::Applied applied = TRY(dmp.patch_apply(patches, from_utf8(text)));
  // The whole text has been decoded and encoded again, so ill-formed bytes come back as U+FFFD
  // even where no patch touched them.
  return to_utf8(applied.text);
}

}  // namespace base::dmp
