cmake_minimum_required(VERSION 3.22)
# Writes the finished translations of a .ts file as a C++ table of
# (context, English pattern, translated pattern), for the programs without
# Qt (dalvoctl, the virtual port) to speak the language the window speaks.
# Run as
#   cmake -DTS=<the .ts> -DOUT=<the .cpp> -DNAME=<the table's name> -P MessageCatalog.cmake
# No list commands touch the text: its semicolons would split it.

# The text of an XML element as the C++ literal of its characters.
function(cpp_literal Xml Var)
  set(T "${Xml}")
  string(REPLACE "&lt;" "<" T "${T}")
  string(REPLACE "&gt;" ">" T "${T}")
  string(REPLACE "&quot;" "\"" T "${T}")
  string(REPLACE "&apos;" "'" T "${T}")
  string(REPLACE "&amp;" "&" T "${T}")
  if(T MATCHES "&#")
    message(FATAL_ERROR "${TS}: a character reference lupdate does not write: ${T}")
  endif()
  string(REPLACE "\\" "\\\\" T "${T}")
  string(REPLACE "\"" "\\\"" T "${T}")
  string(REPLACE "\t" "\\t" T "${T}")
  string(REPLACE "\r" "\\r" T "${T}")
  # A line of text each: the literal goes on in the next line.
  string(REPLACE "\n" "\\n\"\n     \"" T "${T}")
  set(${Var} "\"${T}\"" PARENT_SCOPE)
endfunction()

file(READ "${TS}" Rest)
set(Rows "")
set(Count 0)
while(TRUE)
  string(FIND "${Rest}" "<context>" Start)
  if(Start EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${Rest}" ${Start} -1 Rest)
  string(FIND "${Rest}" "</context>" End)
  string(SUBSTRING "${Rest}" 0 ${End} Context)
  math(EXPR End "${End} + 10")
  string(SUBSTRING "${Rest}" ${End} -1 Rest)
  if(NOT Context MATCHES "<name>([^<]*)</name>")
    message(FATAL_ERROR "${TS}: a context without a name")
  endif()
  cpp_literal("${CMAKE_MATCH_1}" Name)
  while(TRUE)
    string(FIND "${Context}" "<message" Start)
    if(Start EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${Context}" ${Start} -1 Context)
    string(FIND "${Context}" "</message>" End)
    string(SUBSTRING "${Context}" 0 ${End} Message)
    math(EXPR End "${End} + 10")
    string(SUBSTRING "${Context}" ${End} -1 Context)
    # Only what the build's check lets through: finished, current.
    if(Message MATCHES "type=\"(vanished|obsolete|unfinished)\"")
      continue()
    endif()
    if(NOT Message MATCHES "<source>([^<]*)</source>")
      continue()
    endif()
    cpp_literal("${CMAKE_MATCH_1}" Source)
    if(NOT Message MATCHES "<translation>([^<]*)</translation>")
      continue()
    endif()
    cpp_literal("${CMAKE_MATCH_1}" Translation)
    string(APPEND Rows "    {${Name},\n     ${Source},\n     ${Translation}},\n")
    math(EXPR Count "${Count} + 1")
  endwhile()
endwhile()

if(Count EQUAL 0)
  message(FATAL_ERROR "${TS} holds no finished translation")
endif()
get_filename_component(TsName "${TS}" NAME)
file(WRITE "${OUT}.new"
     "// Made from ${TsName} by cmake/MessageCatalog.cmake at build time; not to be edited.\n"
     "#include \"catalog.h\"\n\n"
     "namespace {\n\n"
     "const TCatalogEntry Entries[${Count}] = {\n${Rows}};\n\n"
     "}  // namespace\n\n"
     "const std::span<const TCatalogEntry> ${NAME} = Entries;\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
