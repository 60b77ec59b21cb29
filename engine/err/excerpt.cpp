/*
 * Keeps at most the excerpt size of a text and marks the cut, copying no more than that prefix
 * from a view or pointer.
 */
#include "engine/err/excerpt.h"

namespace engine::err {

void mark_cut(std::string& text) {
  std::size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A stop at 1024 after two bytes of a three-byte character gives 1022 + 3 > 1024, so the text
    // shrinks to 1022.
    if (lead - 1 + len > text.size()) text.resize(lead - 1);
  }
  text += "... (cut after " + std::to_string(text.size()) + " bytes)";
}

Excerpt::Excerpt(std::string text) : text_(std::move(text)) {
  if (text_.size() <= kExcerptBytes) return;
  text_.resize(kExcerptBytes);
  mark_cut(text_);
}

Excerpt::Excerpt(std::string_view text) : text_(text.substr(0, kExcerptBytes)) {
  if (text.size() > kExcerptBytes) mark_cut(text_);
}

Excerpt::Excerpt(const char* text) : Excerpt(std::string_view(text)) {}

}  // namespace engine::err
