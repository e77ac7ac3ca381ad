# Project-wide compiler settings and helpers for the plug-in libraries.

add_compile_options(-Wall -Wextra)
# A rerun must write the same bytes: no contraction into fused multiply-add.
add_compile_options(-ffp-contract=off)

# Everything is hidden unless exported through ZR_EXPORT; this keeps the framework
# code of each plug-in private to it even when the host loads all of them.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# The fuzz build: clang's coverage and sanitizers in every library; the fuzzer runtime itself
# is linked into the fuzz targets only (fuzz/).
if(ZR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZR_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The deliverable plug-ins, read from plugins.txt, the one list of them: ZR_PLUGINS holds their
# names in the file's order, ZR_PLUGIN_DEFINITIONS_<name> the path of each one's definition file
# and ZR_PLUGIN_EXAMPLES_<name> its examples as <script>=<what it writes below ${OUT}>.
# A definition file must declare the library under the name the list gives it, since the host
# loads its operators from the library of that name.
set(ZR_PLUGIN_MANIFEST ${PROJECT_SOURCE_DIR}/plugins.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${ZR_PLUGIN_MANIFEST})
file(STRINGS ${ZR_PLUGIN_MANIFEST} zr_manifest_lines)
set(ZR_PLUGINS "")
foreach(line IN LISTS zr_manifest_lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(LENGTH words count)
  if(count LESS 2)
    message(FATAL_ERROR "plugins.txt: '${line}' is no '<library> <definition file> [<examples>]' line")
  endif()
  list(GET words 0 name)
  list(GET words 1 definitions)
  if(name IN_LIST ZR_PLUGINS)
    message(FATAL_ERROR "plugins.txt lists ${name} twice")
  endif()
  set(definitions ${PROJECT_SOURCE_DIR}/${definitions})
  if(NOT EXISTS ${definitions})
    message(FATAL_ERROR "plugins.txt: the definition file ${definitions} of ${name} does not exist")
  endif()
  file(STRINGS ${definitions} declared REGEX "^[ \t]*library[ \t]")
  string(REGEX REPLACE "^[ \t]*library[ \t]+([^ \t#]+).*" "\\1" declared "${declared}")
  if(NOT declared STREQUAL name)
    message(FATAL_ERROR "plugins.txt: ${definitions} declares the library '${declared}', not ${name}")
  endif()
  list(SUBLIST words 2 -1 examples)
  foreach(example ${examples})
    if(NOT example MATCHES "^([^=]+[.]zrs)=[^=]+$")
      message(FATAL_ERROR "plugins.txt: '${example}' of ${name} is no '<script>.zrs=<output>'")
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/examples/${CMAKE_MATCH_1})
      message(FATAL_ERROR "plugins.txt: the example ${CMAKE_MATCH_1} of ${name} is not in examples/")
    endif()
  endforeach()
  list(APPEND ZR_PLUGINS ${name})
  set(ZR_PLUGIN_DEFINITIONS_${name} ${definitions})
  set(ZR_PLUGIN_EXAMPLES_${name} ${examples})
endforeach()

# zr_add_plugin(<name> SOURCES ... LIBS ... [EXPORTS symbol...])
# A deliverable plug-in: a shared library that exports only its entry points,
# links the framework statically and binds its own symbols first. A version
# script keeps the standard-library templates it instantiates (which carry
# default visibility of their own) out of its dynamic symbol table. Without
# EXPORTS the script admits the host's entry-point names.
function(zr_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  # A plug-in built outside the test folders is a deliverable, which the build's checks and the
  # tools know only from plugins.txt.
  if(NOT name IN_LIST ZR_PLUGINS AND NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/(tests|fuzz)$")
    message(FATAL_ERROR "${name} is built in ${CMAKE_CURRENT_SOURCE_DIR} but plugins.txt does not list it")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} saa)
  target_compile_definitions(${name} PRIVATE ZR_BUILDING_PLUGIN=1)
  if(ARG_EXPORTS)
    list(JOIN ARG_EXPORTS ";\n    " globals)
  else()
    set(globals "setup*;\n    init*;\n    update*;\n    render*;\n    edit*;\n    save*;\n    cleanup*;\n    *Setup")
  endif()
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map")
  file(GENERATE OUTPUT "${map}" CONTENT "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic
                      -Wl,--version-script=${map})
  # In the fuzz build the sanitizer and coverage runtimes live in the fuzz target.
  if(NOT ZR_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${map}")
  set_target_properties(${name} PROPERTIES PREFIX "lib")
endfunction()

# zr_add_gtest(<name> SOURCES ... LIBS ...)
function(zr_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# zr_add_session_test(<name> <script>)
# Runs a session script with the driver. The script sees ${BUILD} (the build tree),
# ${SRC} (the script's source folder) and ${TMP} (a scratch folder of its own).
function(zr_add_session_test name script)
  set(tmp ${CMAKE_CURRENT_BINARY_DIR}/tmp/${name})
  file(MAKE_DIRECTORY ${tmp})
  add_test(NAME ${name}
    COMMAND zrhost -D BUILD=${CMAKE_BINARY_DIR} -D SRC=${CMAKE_CURRENT_SOURCE_DIR} -D TMP=${tmp}
            ${CMAKE_CURRENT_SOURCE_DIR}/${script})
endfunction()
