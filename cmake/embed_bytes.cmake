# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAME=function -DHEADER=ns/x.hpp -P embed_bytes.cmake
#
# Turns a binary file into a C++ source whose function NAME in namespace
# NAMESPACE gives the file's bytes, kept in the program's read-only data.
cmake_minimum_required(VERSION 3.25)

foreach(argument INPUT OUTPUT NAMESPACE NAME HEADER)
  if(NOT ${argument})
    message(FATAL_ERROR "embed_bytes: ${argument} is required")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_bytes: ${INPUT} is empty")
endif()
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
get_filename_component(input_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${input_name} (${byte_count} bytes); do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
alignas(16) const unsigned char bytes[${byte_count}] = {
${body}
};
} // namespace

std::span<const unsigned char> ${NAME}() { return bytes; }

} // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
