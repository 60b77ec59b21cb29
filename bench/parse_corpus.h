/*
 * Builds one long query text by cycling through a fixed table of templates, replacing the number
 * marker in each with a running counter. Nothing in it is random, so each process gets the same
 * bytes. The work happens on the first call, and later callers share the same constant object.
 */
#pragma once
// The parser benchmark's corpus: about 1 MB of the statement forms a client
// sends, numbered so that no two statements are alike. The instruction-cost
// test parses the same text.
#include <cstddef>
#include <iterator>
#include <string>

namespace bench {

struct Corpus {
  std::string text;
  // Counts templates appended; the FOR loop with its inner INSERT counts as one.
  std::size_t statements = 0;
};

inline const Corpus& corpus() {
  static const Corpus c = [] {
    const char* forms[] = {
        "SELECT * FROM snippets WHERE title CONTAINS $q{i} ORDER BY created_at DESC LIMIT 20 START {i};\n",
        "SELECT id, title, language.name AS lang FROM snippets WHERE tags CONTAINSANY [$a, $b] FETCH language;\n",
        "CREATE snippets:s{i} CONTENT { title: 'Title {i}', content: \"fn main() {{}}\", tags: [tags:t{i}], n: {i} };\n",
        "UPDATE snippets:s{i} SET title = $title, views += 1, updated_at = time::now() RETURN NONE;\n",
        "UPSERT settings:global MERGE { theme: 'dark', folders: [{ id: {i}, title: 'f' }] };\n",
        "DELETE snippets WHERE created_at < d'2024-01-01T00:00:00Z' AND id != snippets:s{i};\n",
        "INSERT INTO tags { name: $name, created: time::now(), weight: {i}.5 };\n",
        "INSERT INTO person (name, age) VALUES ('a{i}', {i}), ('b{i}', 30);\n",
        "RELATE snippets:s{i} -> tagged -> tags:t{i} SET at = time::now();\n",
        "LET $x = (SELECT count() FROM snippets GROUP ALL)[0].count + {i};\n",
        "IF $x > {i} THEN RETURN 'big' ELSE RETURN 'small' END;\n",
        "FOR $t IN $tags {{ INSERT INTO tags {{ name: $t }}; }};\n",
        "SELECT math::sum(views) AS total, language FROM snippets GROUP BY language;\n",
    };
    Corpus c;
    // Size is tested before appending, so the text ends on a whole statement, at or just past
    // 1,048,576 bytes.
    for (std::size_t i = 0; c.text.size() < (1u << 20); ++i) {
      std::string s = forms[i % std::size(forms)];
      std::string out;
      for (std::size_t k = 0; k < s.size(); ++k) {
        // For i = 15 the template is 15 % 13 = 2, the CREATE, and `s{i}` becomes `s15`. The marker
        // is tested before doubled braces.
        if (s.compare(k, 3, "{i}") == 0) {
          out += std::to_string(i);
          k += 2;
        } else if (s.compare(k, 2, "{{") == 0 || s.compare(k, 2, "}}") == 0) {
          // A doubled brace stands for one, so `{{}}` gives `{}`. Adjacent closing braces meant to
          // stay two need a space between them.
          out += s[k];
          ++k;
        } else {
          out += s[k];
        }
      }
      c.text += out;
      ++c.statements;
    }
    return c;
  }();
  return c;
}

}  // namespace bench
