# Writes OUT: one constant string view per grammar document DIR/<name>.xml,
# named kGrammar_<name>, for script_grammars.cpp to register (its length is
# known at build time, and nothing runs at start-up to make it).
set(text "// Generated from script_engine/grammars/*.xml by embed.cmake; do not edit.\n#include <string_view>\n")
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(name ${NAMES})
  file(READ ${DIR}/${name}.xml content)
  string(REPLACE "\r" "" content "${content}")
  string(APPEND text "extern const std::string_view kGrammar_${name};\n")
  string(APPEND text "constexpr std::string_view kGrammar_${name} = R\"zarvo_grammar(${content})zarvo_grammar\";\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
