# Writes OUT, the header through which the shipped codecs' table
# (shell/shipped_codecs.cpp) reads their list: each codec's entry header, then
# SHIPPED_CODECS(X) with X(name) for each codec in registry order. The CMake
# build includes this with OUT set (tools/psp/shipped.py writes the same for
# the console build); alone:
#   cmake -DSONAVEL_CODEC_LIST=codecs/shipped_codecs.txt -DOUT=FILE -P cmake/shipped_list.cmake
include(${CMAKE_CURRENT_LIST_DIR}/shipped_codecs.cmake)
set(shipped_header "// Made by the build from codecs/shipped_codecs.txt.\n#pragma once\n\n")
set(shipped_macro "#define SHIPPED_CODECS(X)")
foreach(codec IN LISTS SONAVEL_CODECS)
  list(GET SONAVEL_CODEC_${codec}_FOLDERS 0 folder)
  string(APPEND shipped_header "#include \"${folder}/${codec}_entry.h\"\n")
  string(APPEND shipped_macro " X(${codec})")
endforeach()
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${shipped_header}\n${shipped_macro}\n")
