# Copies the intro's page-1 text and its button caption out of the intro's
# form into a header, so the content floor shows exactly what the program
# shows without going through the form's generated code.
#   cmake -DFORM=<intro_window.ui> -DOUT=<header> -P intro_text.cmake
file(READ "${FORM}" form)
# A CMake list splits on semicolons, and the form has them (&#13;); a control
# character no form holds stands in for them meanwhile.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" form "${form}")
string(REGEX MATCHALL "name=\"text\"><string>[^<]*</string>" texts "${form}")
list(LENGTH texts count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected the label's and the button's text in ${FORM}, found ${count} texts")
endif()

function(to_literal raw out)
  string(REGEX REPLACE "^name=\"text\"><string>" "" s "${raw}")
  string(REGEX REPLACE "</string>$" "" s "${s}")
  string(REPLACE "${semicolon}" ";" s "${s}")
  # The form's XML escapes, then C++ string escapes.
  string(REPLACE "&#13;" "\r" s "${s}")
  string(REPLACE "&quot;" "\"" s "${s}")
  string(REPLACE "&lt;" "<" s "${s}")
  string(REPLACE "&gt;" ">" s "${s}")
  string(REPLACE "&amp;" "&" s "${s}")
  string(REPLACE "\\" "\\\\" s "${s}")
  string(REPLACE "\"" "\\\"" s "${s}")
  string(REPLACE "\r" "\\r" s "${s}")
  string(REPLACE "\n" "\\n" s "${s}")
  set(${out} "u8\"${s}\"" PARENT_SCOPE)
endfunction()

list(GET texts 0 label)
list(GET texts 1 button)
to_literal("${label}" label)
to_literal("${button}" button)
file(WRITE "${OUT}.tmp"
  "// Made from the intro's form by intro_text.cmake; do not edit.\n"
  "#pragma once\n"
  "inline constexpr char8_t kIntroText[] = ${label};\n"
  "inline constexpr char8_t kIntroButton[] = ${button};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
