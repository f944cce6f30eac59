# Generating C++ types from .mox schemas (see docs/entity-schema.md).
#
# mox_generate(<prefix> [SOFT] <schema files...>)
#   Generates the schemas together into ${CMAKE_CURRENT_BINARY_DIR}/<prefix>/
#   and sets, in the caller's scope:
#     <prefix>_SOURCES      the generated .gen.cpp files (add them to a target)
#     <prefix>_INCLUDE_DIR  the directory to put on the include path
#     <prefix>_TARGET       a custom target that runs the generator
#   The output names are learnt at configure time (moxgen.py --list); the
#   schemas and the generator are configure dependencies, so editing either
#   re-runs that step. A schema mistake stops configuration with the file and
#   line, unless SOFT is given, in which case it is a warning and nothing is
#   generated (the build then fails where the types are used).
#
# Included from platform/CMakeLists.txt, this file also generates the real
# schemas platform/schema/*.mox and sets MOX_GENERATED_SOURCES,
# MOX_GENERATED_INCLUDE_DIR and MOX_GENERATED_TARGET (empty when there are
# no schemas yet).

set(MOXGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/moxgen.py CACHE INTERNAL "")

function(mox_generate prefix)
  set(soft OFF)
  set(schemas ${ARGN})
  list(FIND schemas SOFT soft_index)
  if(NOT soft_index EQUAL -1)
    set(soft ON)
    list(REMOVE_AT schemas ${soft_index})
  endif()
  set(${prefix}_SOURCES "" PARENT_SCOPE)
  set(${prefix}_INCLUDE_DIR "" PARENT_SCOPE)
  set(${prefix}_TARGET "" PARENT_SCOPE)
  if(NOT schemas)
    return()
  endif()
  set(abs_schemas "")
  foreach(s ${schemas})
    get_filename_component(a ${s} ABSOLUTE)
    list(APPEND abs_schemas ${a})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${prefix})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs_schemas} ${MOXGEN_SCRIPT})

  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${MOXGEN_SCRIPT} --list --out ${out} ${abs_schemas}
    OUTPUT_VARIABLE listed ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    if(soft)
      message(WARNING "moxgen: nothing generated for ${prefix}:\n${err}")
      return()
    endif()
    message(FATAL_ERROR "moxgen: ${err}")
  endif()
  string(REPLACE "\n" ";" outputs "${listed}")
  list(FILTER outputs EXCLUDE REGEX "^$")
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.gen\\.cpp$")

  set(stamp ${out}/moxgen.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${MOXGEN_SCRIPT} --out ${out} ${abs_schemas}
    DEPENDS ${abs_schemas} ${MOXGEN_SCRIPT}
    COMMENT "Generating types of ${prefix}"
    VERBATIM)
  add_custom_target(${prefix}_moxgen DEPENDS ${stamp})

  set(${prefix}_SOURCES ${sources} PARENT_SCOPE)
  set(${prefix}_INCLUDE_DIR ${out}/include PARENT_SCOPE)
  set(${prefix}_TARGET ${prefix}_moxgen PARENT_SCOPE)
endfunction()

# The real schemas.
file(GLOB MOX_SCHEMAS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../schema/*.mox)
list(SORT MOX_SCHEMAS)
mox_generate(mox_state SOFT ${MOX_SCHEMAS})
set(MOX_GENERATED_SOURCES ${mox_state_SOURCES})
set(MOX_GENERATED_INCLUDE_DIR ${mox_state_INCLUDE_DIR})
set(MOX_GENERATED_TARGET ${mox_state_TARGET})

# The generator's own test: schema mistakes are refused with file and line.
if(NOT TEST moxgen_schema_errors)
  add_test(NAME moxgen_schema_errors
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_moxgen.py)
endif()
