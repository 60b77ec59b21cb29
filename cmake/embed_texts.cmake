# Writes OUT, a C++ unit holding each of FILES (in DIR) byte for byte as a
# std::string_view named after the file ("schema.mql" -> schema_mql) in
# namespace NS. Run with cmake -P at build time.
set(body "// Generated from the data files; do not edit.\n#include <string_view>\n\nnamespace ${NS} {\n")
foreach(f IN LISTS FILES)
  file(READ "${DIR}/${f}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR n "${n} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" esc "${hex}")
  string(MAKE_C_IDENTIFIER "${f}" name)
  string(APPEND body "extern const std::string_view ${name};\nconst std::string_view ${name}{\"${esc}\", ${n}};\n")
endforeach()
string(APPEND body "}  // namespace ${NS}\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
