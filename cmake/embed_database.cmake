# Build step of the built-in prefix database: decompresses the xz stream of resources/ with the xz
# program, checks the SHA-256 of what comes out against the digest the info file records (a mismatch
# stops the build: the program never carries data it did not check), and writes the bytes as they
# are into a C++ source, so that the program maps them without decompressing or hashing at start.
#   cmake -DXZ=xz -DINPUT=phone-v3.dat.xz -DSHA256=<hex> -DEMBED=<tool> -DOUTPUT=embedded.cpp
#         [-DEMULATOR=wine] -P cmake/embed_database.cmake
foreach(_var XZ INPUT SHA256 EMBED OUTPUT)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "embed_database.cmake needs -D${_var}=")
    endif()
endforeach()
set(_raw "${OUTPUT}.dat")
execute_process(COMMAND "${XZ}" --decompress --stdout "${INPUT}" OUTPUT_FILE "${_raw}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot decompress ${INPUT} with ${XZ} (${_rc})")
endif()
file(SHA256 "${_raw}" _digest)
if(NOT _digest STREQUAL SHA256)
    file(REMOVE "${_raw}")
    message(FATAL_ERROR "the built-in prefix database ${INPUT} has SHA-256 ${_digest}, the info file says ${SHA256}")
endif()
execute_process(COMMAND ${EMULATOR} "${EMBED}" "${_raw}" "${OUTPUT}" RESULT_VARIABLE _rc)
file(REMOVE "${_raw}")
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot write ${OUTPUT} (${_rc})")
endif()
