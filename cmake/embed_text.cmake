# Writes OUTPUT, a C++ source defining FUNCTION (a qualified name returning
# std::string_view) over the bytes of INPUT with every line ended by CR LF,
# whatever the line ends of the file on disk.
# Usage: cmake -DINPUT=… -DOUTPUT=… -DFUNCTION=ns::name -P embed_text.cmake
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
# CR LF first becomes LF, so that a file already written with CR LF gains no second CR.
string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
string(REPLACE "0x0a," "0x0d,0x0a,\n" bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" unused "${FUNCTION}")
set(namespace ${CMAKE_MATCH_1})
set(name ${CMAKE_MATCH_2})
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${namespace} {\n\nnamespace {\nunsigned char const BYTES[] = {\n${bytes}0x00 };\n}\n\nstd::string_view ${name}()\n{\n    return std::string_view(reinterpret_cast<char const*>(BYTES), sizeof BYTES - 1);\n}\n\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
