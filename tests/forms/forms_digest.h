#pragma once
// The digest of every form of a registered type: for generated instances,
// the bytes each walk writes (stored, key, content under both settings, JSON
// text and tree, diagnostic text plain and pretty, the hash feed), what each
// reader makes of them and of a cut or mixed input, and the equality and
// order of neighbouring instances. The digests of every type are kept in
// tests/forms/testdata/digests.txt: a change of any byte of any form shows
// as the type and form whose digest moved. Include only in the digest units
// (forms_<family>_digest.cpp).
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/hash/hash.h"
#include "engine/key/codec_walk.h"
#include "engine/sql/walk.h"
#include "sdk/content/content.h"
#include "sdk/content/read_write.h"
#include "sdk/json/parse.h"
#include "sdk/json/read_walk.h"
#include "sdk/json/write.h"
#include "tests/forms/forms_env.h"

namespace forms {

namespace {

// The whole node, secret fields and the kinds of numbers included (the
// found text hides the first and folds newtype into tuple data).
inline void dump(std::string& out, const sdk::content::Content& c) {
  out += std::to_string(int(c.kind)) + ':' + std::to_string(int(c.data)) + ':' + std::to_string(c.index) + ':';
  out.append(c.name).append(":").append(c.variant).append(":");
  out += render(c, true);
  out += '[';
  for (const auto& e : c.items) dump(out, e), out += ',';
  for (const auto& [k, v] : c.entries) dump(out, k), out += '=', dump(out, v), out += ',';
  for (const auto& [k, v] : c.fields) out.append(k).append("="), dump(out, v), out += ',';
  out += ']';
}

class FeedText final : public base::hash::Sink {
 public:
  void write(const void* data, std::size_t len) override { text.append(static_cast<const char*>(data), len); }
  std::string text;
};

class Digest {
 public:
  void add(std::string_view s) { h_.str(s); }
  std::string hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h_.finish()));
    return buf;
  }

 private:
  base::hash::SipHasher24 h_{0x70696e65, 0x626f78};
};

inline std::string order_text(std::partial_ordering o) {
  return o == 0 ? "=" : o < 0 ? "<" : o > 0 ? ">" : "?";
}

template <class T>
std::string digest_lines(std::uint32_t seed, int count) {
  namespace ct = sdk::content;
  Digest debug, stored, key, content, json, hash;
  engine::sql::DescribedGen g(seed), gj(seed, true);
  std::optional<T> prev;
  for (int i = 0; i < count; ++i) {
    const T v = g.make<T>();
    debug.add(base::debug_text(v));
    debug.add(base::debug_text(v, true));

    engine::rev::Out out;
    if (!engine::rev::write<T>(out, v)) stored.add("write failed");
    stored.add(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    for (std::size_t cut : {out.size(), out.size() / 2, out.size() ? out.size() - 1 : 0}) {
      engine::rev::Input in(std::span(out.data(), cut));
      auto back = engine::rev::read<T>(in);
      stored.add(back ? base::debug_text(*back) + std::to_string(in.remaining()) : back.error().message());
    }

    engine::key::KeyWriter kw;
    auto kr = engine::key::walk::put(kw, v);
    const engine::key::Key kb = kw.take();
    key.add(kr ? std::string_view(reinterpret_cast<const char*>(kb.data()), kb.size()) : kr.error().message());
    for (std::size_t cut : {kb.size(), kb.size() / 2}) {
      engine::key::KeyReader r(std::span(kb.data(), cut));
      T back = engine::key::walk::make<T>();
      auto got = engine::key::walk::get(r, back);
      key.add(got ? base::debug_text(back) + std::to_string(r.remaining()) : got.error().message());
    }

    for (const bool human : {false, true}) {
      auto w = ct::write(v, human);
      if (!w) {
        content.add(w.error().message());
        continue;
      }
      std::string node;
      dump(node, *w);
      content.add(node);
      auto back = ct::read<T>(std::move(*w), ct::Settings{human, false});
      content.add(back ? base::debug_text(*back) : back.error().message());
      for (const bool coerce : {false, true}) {
        auto w2 = ct::write(v, human);
        std::vector<ct::Entry> two;
        two.emplace_back(ct::Content::string("A"), std::move(*w2));
        two.emplace_back(ct::Content::string("B"), ct::Content::unit());
        auto bad = ct::read<T>(ct::Content::map(std::move(two)), ct::Settings{human, coerce});
        content.add(bad ? base::debug_text(*bad) : bad.error().message());
      }
    }

    const T vj = gj.make<T>();
    std::string text;
    if (!sdk::json::json_write(text, vj)) text = "write failed";
    json.add(text);
    auto tree = sdk::json::json_value(vj);
    json.add(tree ? sdk::json::to_text(*tree) : "tree failed");
    for (const std::string& in : {text, "[" + text + "," + text + "]", "{\"x\":" + text + "}"}) {
      auto parsed = sdk::json::parse(in);
      if (!parsed) continue;
      auto back = sdk::json::read<T>(*parsed);
      json.add(back ? base::debug_text(*back) : back.error().message);
    }

    FeedText feed;
    engine::sql::walk::hash(feed, v);
    hash.add(feed.text);
    if (prev) {
      hash.add(engine::sql::walk::eq(v, *prev) ? "eq" : "ne");
      hash.add(order_text(engine::sql::walk::cmp(v, *prev)));
      hash.add(order_text(engine::sql::walk::cmp(v, v)));
    }
    prev.emplace(v);
  }
  const std::string name = type_name<T>();
  std::string lines;
  for (const auto& [form, d] : {std::pair<const char*, const Digest*>{"content", &content}, {"debug", &debug},
                                {"hash", &hash}, {"json", &json}, {"key", &key}, {"stored", &stored}})
    lines += name + ' ' + form + ' ' + d->hex() + '\n';
  return lines;
}

// Registers the digest of every type of family F.
template <Family F>
void add_family_digests() {
  add_family<F>([]<class T>(Type& t) { t.digest = &digest_lines<T>; });
}

}  // namespace

}  // namespace forms
