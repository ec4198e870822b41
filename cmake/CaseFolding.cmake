# Writes the simple case folding of Unicode (the C and S lines of
# CaseFolding.txt) as a sorted C++ table, for Find's name matching.
#   cmake -DINPUT=CaseFolding.txt -DOUTPUT=case_folding_table.inc -P CaseFolding.cmake
# Each line of the input reads "CODE; STATUS; MAPPING; # NAME"; F (full)
# and T (Turkic) lines are left out, so dotted and dotless i keep only
# themselves and sharp s folds to itself, not to "ss".
file(STRINGS "${INPUT}" lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  string(APPEND body "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 1000)
  message(FATAL_ERROR "${INPUT} holds only ${count} simple case foldings")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/CaseFolding.cmake; do not edit.\n"
  "// ${count} pairs {code point, simple case folding}, sorted by code point.\n"
  "${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
